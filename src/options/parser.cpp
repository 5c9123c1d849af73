#include "options/parser.h"

namespace grouppost::options {

Parser::Parser(Options& store, std::string_view program_path)
    : store_(store), program_name_(program_path) {}

ParseOutcome Parser::Parse(const std::vector<std::string_view>& args,
                           std::ostream& out, std::ostream& err) {
  (void)args;
  (void)out;
  (void)err;
  (void)store_;
  return Parsed{};
}

}  // namespace grouppost::options
