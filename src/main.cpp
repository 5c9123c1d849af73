#include <signal.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>
#include <variant>
#include <vector>

#include "delivery/deliver.h"
#include "options/options.h"
#include "options/parser.h"
#include "options/scrub.h"

namespace {

namespace delivery = grouppost::delivery;
namespace options = grouppost::options;

enum class ExitStatus : int { kSuccess = 0, kFailure = 1, kParseError = 2 };

ExitStatus StatusOf(delivery::DeliveryEnding ending) {
  switch (ending) {
    case delivery::DeliveryEnding::kDelivered:
      return ExitStatus::kSuccess;
    case delivery::DeliveryEnding::kEmptyText:
    case delivery::DeliveryEnding::kExchangeFailed:
    case delivery::DeliveryEnding::kUnexpectedStatus:
      return ExitStatus::kFailure;
    case delivery::DeliveryEnding::kInvalidEndpoint:
      return ExitStatus::kParseError;
  }
  return ExitStatus::kFailure;
}

ExitStatus Run(int argc, char** argv) {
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
  options::ScrubSecrets(argv, std::get<options::Parsed>(outcome).secrets);
  return StatusOf(delivery::DeliverMessage(
      store, delivery::http::ClientSettingsFromEnvironment(), std::cout,
      std::cerr));
}

// The listing or the outcome line is what a script reads: when it could not
// be written, the run failed. A parse failure keeps its own status.
ExitStatus CheckOutputWritten(ExitStatus status) {
  std::cout.flush();
  if (std::cout) return status;
  const int error = errno;
  std::cerr << "grouppost: cannot write to standard output: "
            << std::strerror(error) << '\n';
  return status == ExitStatus::kParseError ? status : ExitStatus::kFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output must become a failed write, not a death
  // by signal; libcurl leaves SIGPIPE alone, as CURLOPT_NOSIGNAL asks.
  signal(SIGPIPE, SIG_IGN);
  // Before the token is read: no core file may hold it, and no other process
  // of the same user may read it out of memory with ptrace. A kernel that
  // refuses leaves the process as it was; the run goes on.
  (void)prctl(PR_SET_DUMPABLE, 0L, 0L, 0L, 0L);
  return static_cast<int>(CheckOutputWritten(Run(argc, argv)));
}
