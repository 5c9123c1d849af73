#include "grouppost_run.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace grouppost::e2e {
namespace {

// The binary under test: this build's own, or another build of the same
// source named by GROUPPOST_BINARY (the static one), so one suite checks both.
const char* Binary() {
  const char* other = std::getenv("GROUPPOST_BINARY");
  return other != nullptr && *other != '\0' ? other : GROUPPOST_BINARY;
}

}  // namespace

std::string TestCaFile(const std::string& name) {
  return std::string(GROUPPOST_TEST_CA_DIR) + "/" + name;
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
  launch.program = Binary();
  launch.argv.push_back(launch.program);
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.environment = environment;
  return launch;
}

test_support::ChildResult RunProgram(
    const std::vector<std::string>& args,
    const std::vector<std::string>& environment) {
  return test_support::RunChild(ProgramSpec(args, environment));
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
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ >= 0 &&
      bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace grouppost::e2e
