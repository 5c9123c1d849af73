#include <cstring>
#include <iostream>
#include <string_view>
#include <variant>
#include <vector>

#include "delivery/client.h"
#include "delivery/report.h"
#include "options/options.h"
#include "options/parser.h"
#include "result.h"

namespace {

using grouppost::ExitStatus;
using grouppost::delivery::DeliveryEnding;

// The token was visible to every local user in the process listing; once
// parsed, its bytes in the argument vector are overwritten so that
// /proc/PID/cmdline no longer shows it while the request runs.
void ScrubSecrets(char** argv,
                  const std::vector<grouppost::options::SecretSpan>& secrets) {
  for (const grouppost::options::SecretSpan& secret : secrets) {
    char* value = argv[secret.argument] + secret.offset;
    std::memset(value, '*', std::strlen(value));
  }
}

ExitStatus StatusOf(DeliveryEnding ending) {
  switch (ending) {
    case DeliveryEnding::kDelivered:
      return ExitStatus::kSuccess;
    case DeliveryEnding::kEmptyText:
    case DeliveryEnding::kExchangeFailed:
    case DeliveryEnding::kUnexpectedStatus:
      return ExitStatus::kFailure;
    case DeliveryEnding::kInvalidEndpoint:
      return ExitStatus::kParseError;
  }
  return ExitStatus::kFailure;
}

ExitStatus Run(int argc, char** argv) {
  namespace options = grouppost::options;
  namespace delivery = grouppost::delivery;
  const std::vector<std::string_view> args(argv, argv + argc);
  options::Options store;
  options::Parser parser(store, args.empty() ? std::string_view() : args[0]);
  const options::ParseOutcome outcome =
      parser.Parse(args, std::cout, std::cerr);
  if (std::holds_alternative<options::HelpRequested>(outcome)) {
    return ExitStatus::kSuccess;
  }
  if (std::holds_alternative<options::ParseFailed>(outcome)) {
    return ExitStatus::kParseError;
  }
  ScrubSecrets(argv, std::get<options::Parsed>(outcome).secrets);
  return StatusOf(delivery::DeliverMessage(
      store, delivery::DefaultClientSettings(), std::cout, std::cerr));
}

}  // namespace

int main(int argc, char** argv) {
  const ExitStatus status = Run(argc, argv);
  std::cout.flush();
  return static_cast<int>(status);
}
