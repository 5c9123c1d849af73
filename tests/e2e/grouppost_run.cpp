/*
 * Prepares each run of the program for the end-to-end tests and judges what came out of it.
 * ProgramSpec joins the wrapper's words, the program's path and the test's arguments into one
 * launch description; RunProgram starts it and hands the same description, with the result, to
 * CheckProgramRun. That check takes the tokens back out of the launch's argv and looks for them in
 * both output streams, so a test that starts the program itself has to keep its spec for the
 * check. The settings come from environment variables that are read again at each call, so nothing
 * is cached between calls.
 */
#include "grouppost_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

namespace grouppost::e2e {
namespace {

// What the program writes of its own accord. A token that is part of these
// words cannot be told apart from them, so for such a token they are masked
// before the output is searched.
constexpr const char* kOwnWords[] = {
    "Error while doing request: Post",
    "Response status != 200",
    "One of parameters is empty!",
    "grouppost: cannot write to standard output",
    "Usage:",
    "grouppost [OPTIONS]",
    "Application Options:",
    "Help Options:",
    "Show this help message",
    "expected argument for flag",
    "invalid argument for flag",
    "but got option",
    "but got double dash",
    "bool flag",
    "cannot have an argument",
    "--api_endpoint",
    "--group_id",
    "--token",
    "--text",
    "--help",
    "-h",
};

// The values of --token in argv, up to a lone "--", long enough that finding
// one in the output is no chance.
std::vector<std::string> TokensIn(const std::vector<std::string>& argv) {
  constexpr std::size_t kShortest = 3;
  constexpr std::string_view kAttached = "--token=";
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    std::optional<std::string> value;
    // The index does not move past the value, so the next element is looked at in its own right as
    // well: "--token", "--token=abc" yields both "--token=abc" and "abc".
    if (arg == "--token" && i + 1 < argv.size()) value = argv[i + 1];
    // substr clamps its length, so an argument shorter than the prefix compares unequal instead of
    // throwing.
    if (arg.substr(0, kAttached.size()) == kAttached) {
      value = std::string(arg.substr(kAttached.size()));
    }
    if (value && value->size() >= kShortest) tokens.push_back(*value);
  }
  return tokens;
}

// Whether text shows token other than inside the program's own words.
bool Shows(std::string text, const std::string& token) {
  for (const std::string_view word : kOwnWords) {
    // Words that don't contain the token stay in place, since they cannot cause a false match on
    // their own.
    if (word.find(token) == std::string_view::npos) continue;
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + 1)) {
      // One NUL takes the place of the whole word, so the text on either side cannot join up into
      // a token. With the token "tok", "--token=\ntok\n" becomes "\0=\ntok\n", and the second line
      // is still found.
      text.replace(at, word.size(), 1, '\0');
    }
  }
  return text.find(token) != std::string::npos;
}

std::vector<std::string> WrapperWords() {
  std::vector<std::string> words;
  const char* wrapper = std::getenv("GROUPPOST_TEST_WRAPPER");
  std::istringstream line(wrapper != nullptr ? wrapper : "");
  // Extraction splits at runs of whitespace, so no word is empty, and quotes have no special
  // meaning. An unset or blank variable gives an empty list.
  for (std::string word; line >> word;) words.push_back(word);
  return words;
}

// name itself when it holds a slash, else the first executable of that name
// on PATH.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    // An empty PATH entry is skipped here, not taken as the current directory.
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

}  // namespace

const char* ProgramUnderTest() {
  const char* other = std::getenv("GROUPPOST_BINARY");
  // The quoted name is looked up at run time, while the bare one is the path fixed at build time;
  // a variable set to nothing counts as unset.
  return other != nullptr && *other != '\0' ? other : GROUPPOST_BINARY;
}

std::string ScratchPath(const std::string& name) {
  return testing::TempDir() + name + "." + std::to_string(getpid());
}

std::vector<std::string> TrustingEnvironment() {
  return {"SSL_CERT_FILE=" + TestCaFile("ca.pem")};
}

std::vector<std::string> MessageArgs(const std::string& endpoint,
                                     const std::string& token,
                                     const std::string& group_id,
                                     const std::string& text) {
  return {"--api_endpoint", endpoint, "--token", token,
          "--group_id",     group_id, "--text",  text};
}

test_support::ChildSpec ProgramSpec(
    const std::vector<std::string>& args,
    const std::vector<std::string>& environment) {
  test_support::ChildSpec launch;
  // The wrapper comes first, so argv[0] is the wrapper's path, or the program's own when there is
  // none. It can be read only after the push_back, because the wrapper's list may be empty.
  launch.argv = WrapperCommand();
  launch.argv.push_back(ProgramUnderTest());
  launch.program = launch.argv[0];
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.environment = environment;
  // These are added after the caller's entries, and a variable that is unset here is left out, not
  // passed on as empty.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      launch.environment.push_back(std::string(name) + "=" + value);
    }
  }
  return launch;
}

test_support::ChildResult RunProgram(
    const std::vector<std::string>& args,
    const std::vector<std::string>& environment) {
  const test_support::ChildSpec launch = ProgramSpec(args, environment);
  test_support::ChildResult run = test_support::RunChild(launch);
  CheckProgramRun(launch, run);
  return run;
}

void CheckProgramRun(const test_support::ChildSpec& launch,
                     const test_support::ChildResult& run) {
  // ADD_FAILURE does not end the function, so each finding is reported separately: one token on
  // both streams makes two failures.
  for (const std::string& token : TokensIn(launch.argv)) {
    if (Shows(run.out, token)) {
      ADD_FAILURE() << "the token " << testing::PrintToString(token)
                    << " shows on standard output: " << run.out;
    }
    if (Shows(run.err, token)) {
      ADD_FAILURE() << "the token " << testing::PrintToString(token)
                    << " shows on standard error: " << run.err;
    }
  }
  if (run.exit_status == kCheckerErrorStatus) {
    ADD_FAILURE() << "the memory checker reported an error:\n" << run.err;
  }
  for (const char* report :
       {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
    if (run.err.find(report) != std::string::npos) {
      ADD_FAILURE() << "a sanitizer reported an error:\n" << run.err;
    }
  }
}

bool RunsWrapped() { return !WrapperWords().empty(); }

bool RunsUnderEmulation() {
  const std::vector<std::string> words = WrapperWords();
  if (words.empty()) return false;
  const std::string_view path = words[0];
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole word is compared.
  // "/usr/bin/qemu-aarch64-static" is cut to "qemu-aarch64-static", whose first five characters
  // match.
  return path.substr(path.rfind('/') + 1).substr(0, 5) == "qemu-";
}

std::vector<std::string> WrapperCommand() {
  std::vector<std::string> words = WrapperWords();
  if (!words.empty()) words[0] = FindProgram(words[0]);
  return words;
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds bound) {
  const char* scale = std::getenv("GROUPPOST_TEST_TIME_SCALE");
  const double factor = scale != nullptr ? std::atof(scale) : 1.0;
  // atof gives 0 for text that is no number, so such a value, like a factor below 1, leaves the
  // bound as it is. A factor of 2.5 turns 10000 ms into 25000 ms.
  if (factor <= 1.0) return bound;
  return std::chrono::milliseconds(
      static_cast<long long>(static_cast<double>(bound.count()) * factor));
}

test_support::ServerConfig TlsServerConfig(
    std::vector<test_support::ListenerSpec> listeners) {
  test_support::ServerConfig config;
  config.listeners = std::move(listeners);
  config.cert_file = TestCaFile("server.pem");
  config.key_file = TestCaFile("server.key");
  return config;
}

RefusingPort::RefusingPort() {
  Result<test_support::BoundSocket> bound =
      test_support::BindLoopback("127.0.0.1", 0);
  if (bound.ok()) socket_ = std::move(bound.value());
}

}  // namespace grouppost::e2e
