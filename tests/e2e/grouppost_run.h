#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/listener.h"
#include "support/test_server.h"

namespace grouppost::e2e {

// The binary under test: this build's own, or another build of the same
// source named by GROUPPOST_BINARY (the static one), so one suite checks both.
const char* ProgramUnderTest();

// A path for a test's scratch file or folder called name, in GoogleTest's
// temporary folder and of this process alone, so that runs of several builds'
// suites side by side never share one.
std::string ScratchPath(const std::string& name);

// A file made by make_test_ca.sh: "ca.pem", "other_ca.pem", "server.pem",
// "server.key", or one of its hashed directories "ca_dir", "other_ca_dir".
std::string TestCaFile(const std::string& name);

// The environment of a run: the test CA as the only trust anchor, and
// nothing else (no proxy variable, no locale).
std::vector<std::string> TrustingEnvironment();

// The four options of a message run, in the order a user would write them.
std::vector<std::string> MessageArgs(const std::string& endpoint,
                                     const std::string& token = "tok",
                                     const std::string& group_id = "42",
                                     const std::string& text = "hi");

// Runs the built program, or the build named by the environment variable
// GROUPPOST_BINARY, with these arguments (after argv[0], which is its path)
// and this environment, standard input from /dev/null. When the variable
// GROUPPOST_TEST_WRAPPER holds a command (words split at spaces, such as a
// valgrind line), the program runs under it. The sanitizers' option
// variables pass from the test's environment to the program's.
test_support::ChildSpec ProgramSpec(
    const std::vector<std::string>& args,
    const std::vector<std::string>& environment = TrustingEnvironment());
test_support::ChildResult RunProgram(
    const std::vector<std::string>& args,
    const std::vector<std::string>& environment = TrustingEnvironment());

// Fails the calling test when a run of launch (made by ProgramSpec) shows a
// token of its arguments on standard output or standard error, or when a
// memory checker reported an error in it. RunProgram applies it to every
// run; a test that starts the program itself calls it.
void CheckProgramRun(const test_support::ChildSpec& launch,
                     const test_support::ChildResult& run);

// The exit status the wrapper's valgrind gives a run in which it found an
// error: one the program itself never uses.
inline constexpr int kCheckerErrorStatus = 97;

// Whether the program runs under GROUPPOST_TEST_WRAPPER.
bool RunsWrapped();

// Whether that wrapper is a user-mode emulator (qemu-aarch64-static and its
// kin), which runs a binary built for another machine. The process the tests
// see is then the emulator's: its /proc files show the emulator's command
// line, though they follow the program's own prctl calls.
bool RunsUnderEmulation();

// The words of GROUPPOST_TEST_WRAPPER, the first one found on PATH; empty
// when it is unset.
std::vector<std::string> WrapperCommand();

// A bound on how long a run of the program takes, stretched by the factor
// in GROUPPOST_TEST_TIME_SCALE (1 when unset) for a slower way of running
// it, such as valgrind.
std::chrono::milliseconds Scaled(std::chrono::milliseconds bound);

// A server config whose TLS listeners use the test CA's server certificate.
test_support::ServerConfig TlsServerConfig(
    std::vector<test_support::ListenerSpec> listeners);

// A port on 127.0.0.1 where nothing listens: the socket stays bound but
// never listens, so connections are refused and no other test can take the
// port while the holder lives.
class RefusingPort {
 public:
  RefusingPort();
  int port() const { return socket_.port; }

 private:
  test_support::BoundSocket socket_;
};

}  // namespace grouppost::e2e
