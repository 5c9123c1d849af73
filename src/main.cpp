#include <iostream>
#include <string_view>
#include <vector>

#include "options/options.h"
#include "options/parser.h"
#include "result.h"

int main(int argc, char** argv) {
  using namespace grouppost;
  const std::vector<std::string_view> args(argv, argv + argc);
  options::Options store;
  options::Parser parser(store, args.empty() ? std::string_view() : args[0]);
  const options::ParseOutcome outcome = parser.Parse(args, std::cout, std::cerr);
  (void)outcome;
  return static_cast<int>(ExitStatus::kSuccess);
}
