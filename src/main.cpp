#include <signal.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "delivery/deliver.h"
#include "lockdown/lockdown.h"
#include "options/options.h"
#include "options/parser.h"
#include "options/scrub.h"

namespace {

namespace delivery = grouppost::delivery;
namespace lockdown = grouppost::lockdown;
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

// Parses the command line into store and scrubs the token from argv. The
// status the run ends with when there is nothing to send (the listing was
// shown, or the parse failed); nullopt when the message is to be posted.
std::optional<ExitStatus> ParseCommandLine(int argc, char** argv,
                                           options::Options& store) {
  const std::vector<std::string_view> args(argv, argv + argc);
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
  return std::nullopt;
}

// The listing or the outcome line is what a script reads: when it could not
// be written, the run failed. A parse failure keeps its own status.
int Finish(ExitStatus status) {
  std::cout.flush();
  if (std::cout) return static_cast<int>(status);
  const int error = errno;
  std::cerr << "grouppost: cannot write to standard output: "
            << std::strerror(error) << '\n';
  return static_cast<int>(
      status == ExitStatus::kParseError ? status : ExitStatus::kFailure);
}

}  // namespace

int main(int argc, char** argv) {
  // The process's hardening. Each step is best effort: one that the kernel
  // refuses leaves the process as it was, and the run goes on.
  //
  // A closed pipe on standard output must become a failed write, not a death
  // by signal; libcurl leaves SIGPIPE alone, as CURLOPT_NOSIGNAL asks.
  signal(SIGPIPE, SIG_IGN);
  // Before the token is read: no core file may hold it, and no other process
  // of the same user may read it out of memory with ptrace.
  (void)prctl(PR_SET_DUMPABLE, 0L, 0L, 0L, 0L);
  // libcurl, when it starts, opens the file SSLKEYLOGFILE names and writes
  // every TLS session's secrets to it, with which a capture of the traffic
  // reveals the token. The program writes no file.
  unsetenv("SSLKEYLOGFILE");
  options::Options store;
  if (const std::optional<ExitStatus> ending =
          ParseCommandLine(argc, argv, store)) {
    return Finish(*ending);
  }
  // The run's one limit counts from here; what the client cannot bound, the
  // backstop does.
  const auto settings = delivery::SettingsFromEnvironment();
  delivery::ArmDeadline(store, settings);
  // Once the token is scrubbed and before a byte is sent, while the process
  // has one thread (libcurl's resolver thread inherits it): no new
  // privileges, a read-only file system, no program run, no process made.
  (void)lockdown::LockDown();
  return Finish(StatusOf(
      delivery::DeliverMessage(store, settings, std::cout, std::cerr)));
}
