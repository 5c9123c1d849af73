#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/test_server.h"

namespace grouppost::e2e {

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
// and this environment, standard input from /dev/null.
test_support::ChildSpec ProgramSpec(
    const std::vector<std::string>& args,
    const std::vector<std::string>& environment = TrustingEnvironment());
test_support::ChildResult RunProgram(
    const std::vector<std::string>& args,
    const std::vector<std::string>& environment = TrustingEnvironment());

// A server config whose TLS listeners use the test CA's server certificate.
test_support::ServerConfig TlsServerConfig(
    std::vector<test_support::ListenerSpec> listeners);

// A port on 127.0.0.1 where nothing listens: the socket stays bound but
// never listens, so connections are refused and no other test can take the
// port while the holder lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace grouppost::e2e
