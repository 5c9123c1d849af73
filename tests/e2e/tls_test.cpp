// HTTPS: the server's certificate must chain to a trusted CA and match the
// host; HTTP/2 is used when the server chooses it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "grouppost_run.h"
#include "support/child_process.h"
#include "support/listener.h"
#include "support/skip_or_fail.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using grouppost::e2e::CheckProgramRun;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::ProgramSpec;
using grouppost::e2e::RunProgram;
using grouppost::e2e::TestCaFile;
using grouppost::e2e::TlsServerConfig;
using namespace std::chrono_literals;

TEST(Tls, ServerMustBeTrustedAndMatchTheHost) {
  // A store of real authorities, none of which signed the test server.
  const std::string system_bundle = "/etc/ssl/certs/ca-certificates.crt";
  struct Case {
    std::string name;
    std::string address;  // the server's, and the endpoint's host
    std::string trust;    // SSL_CERT_FILE
    int exit_status;
    std::string cause;  // what the failure line must say after the URL
  };
  const Case cases[] = {
      {"trusted", "127.0.0.1", TestCaFile("ca.pem"), 0, ""},
      {"trusted, IPv6", "::1", TestCaFile("ca.pem"), 0, ""},
      {"signed by a CA not trusted", "127.0.0.1", TestCaFile("other_ca.pem"), 1,
       "SSL certificate problem: unable to get local issuer certificate"},
      {"only the system's authorities trusted", "127.0.0.1", system_bundle, 1,
       "SSL certificate problem: unable to get local issuer certificate"},
      {"host not in the certificate", "127.0.0.3", TestCaFile("ca.pem"), 1,
       "SSL: no alternative certificate subject name matches target ipv4 "
       "address '127.0.0.3'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(TlsServerConfig({{c.address, 0, Transport::kTls}}));
    ASSERT_EQ(server.setup_error(), "");
    server.Serve(Script{{Reply(200)}});
    const std::string endpoint = server.Origin() + "/m";

    const ChildResult run =
        RunProgram(MessageArgs(endpoint), {"SSL_CERT_FILE=" + c.trust});

    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.err, "");
    if (c.exit_status == 0) {
      EXPECT_EQ(run.out, "");
      ASSERT_EQ(server.requests().size(), 1u);
      EXPECT_EQ(server.requests()[0].header("Authorization"), "bearer=tok");
    } else {
      const std::string prefix =
          "Error while doing request: Post \"" + endpoint + "\": ";
      EXPECT_EQ(run.out, prefix + c.cause + "\n");
      EXPECT_TRUE(server.requests().empty());
    }
  }
}

// SSL_CERT_FILE, SSL_CERT_DIR or both: each one set is used, and the one
// not set adds nothing; with neither, the system's store is used, which does
// not know the test CA.
TEST(Tls, TrustStoreFromEitherVariableOrBoth) {
  const std::string file = "SSL_CERT_FILE=" + TestCaFile("ca.pem");
  const std::string other_file = "SSL_CERT_FILE=" + TestCaFile("other_ca.pem");
  const std::string dir = "SSL_CERT_DIR=" + TestCaFile("ca_dir");
  const std::string other_dir = "SSL_CERT_DIR=" + TestCaFile("other_ca_dir");
  struct Case {
    std::string name;
    std::vector<std::string> environment;
    int exit_status;
  };
  const Case cases[] = {
      {"directory holding the CA", {dir}, 0},
      {"directory of another CA", {other_dir}, 1},
      {"file holds the CA, directory not", {file, other_dir}, 0},
      {"directory holds the CA, file not", {other_file, dir}, 0},
      {"neither holds the CA", {other_file, other_dir}, 1},
      {"neither set: the system's store", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(TlsServerConfig({{"127.0.0.1", 0, Transport::kTls}}));
    ASSERT_EQ(server.setup_error(), "");
    server.Serve(Script{{Reply(200)}});

    const ChildResult run =
        RunProgram(MessageArgs(server.Origin() + "/m"), c.environment);

    EXPECT_EQ(run.exit_status, c.exit_status) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(server.requests().size(), c.exit_status == 0 ? 1u : 0u);
  }
}

// A bundle is read before the first https hop: one that OpenSSL could not
// use either fails that hop with the reason, before any connection; a plain
// http post does not read it.
TEST(Tls, BundleThatCannotBeUsedFailsTheHopBeforeConnecting) {
  const std::string folder =
      grouppost::e2e::ScratchPath("grouppost_bad_bundles");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/a_directory");
  std::ifstream ca_file(TestCaFile("ca.pem"));
  const std::string ca((std::istreambuf_iterator<char>(ca_file)),
                       std::istreambuf_iterator<char>());
  std::ofstream(folder + "/empty");
  std::ofstream(folder + "/truncated") << ca << ca.substr(0, ca.size() / 2);
  struct Case {
    std::string name;
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {"empty file", folder + "/empty", "no certificate or crl found"},
      {"truncated last block", folder + "/truncated", "bad end line"},
      {"a directory", folder + "/a_directory", "not a regular file"},
      {"no such file", folder + "/missing", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(TlsServerConfig({{"127.0.0.1", 0, Transport::kTls}}));
    ASSERT_EQ(server.setup_error(), "");
    server.Serve(Script{{Reply(200)}});
    const std::string endpoint = server.Origin() + "/m";

    const ChildResult run =
        RunProgram(MessageArgs(endpoint), {"SSL_CERT_FILE=" + c.path});

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Error while doing request: Post \"" + endpoint +
                           "\": cannot use the trust store \"" + c.path +
                           "\": " + c.reason + "\n");
    EXPECT_TRUE(server.requests().empty());
  }

  TestServer plain;
  ASSERT_EQ(plain.setup_error(), "");
  plain.Serve(Script{{Reply(200)}});
  const ChildResult run = RunProgram(MessageArgs(plain.Origin() + "/m"),
                                     {"SSL_CERT_FILE=" + folder + "/empty"});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(plain.requests().size(), 1u);
  std::filesystem::remove_all(folder);
}

// A file that could keep the run waiting (a FIFO no one writes) or reading
// (a file far larger than any bundle) fails the run at once, well within the
// exchange's limit: the trust file, and the OpenSSL configuration, which
// OpenSSL opens as the client starts, before any limit applies, even for
// http.
TEST(Tls, FileThatCouldHangFailsAtOnce) {
  const std::string folder =
      grouppost::e2e::ScratchPath("grouppost_hanging_files");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
  std::ofstream(folder + "/sparse");
  std::filesystem::resize_file(folder + "/sparse", (64u << 20) + 1);
  struct Case {
    std::string variable;
    std::string path;
    bool tls;
    std::string cause;
  };
  const Case cases[] = {
      {"SSL_CERT_FILE", folder + "/fifo", true,
       "cannot use the trust store \"" + folder +
           "/fifo\": not a regular file"},
      {"SSL_CERT_FILE", folder + "/sparse", true,
       "cannot use the trust store \"" + folder +
           "/sparse\": larger than 64 MiB"},
      {"OPENSSL_CONF", folder + "/fifo", false,
       "cannot use the OpenSSL configuration \"" + folder +
           "/fifo\": not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable + "=" + c.path);
    std::optional<TestServer> server;
    if (c.tls) {
      server.emplace(TlsServerConfig({{"127.0.0.1", 0, Transport::kTls}}));
    } else {
      server.emplace();
    }
    ASSERT_EQ(server->setup_error(), "");
    server->Serve(Script{{Reply(200)}});
    const std::string endpoint = server->Origin() + "/m";
    ChildSpec launch =
        ProgramSpec(MessageArgs(endpoint), {c.variable + "=" + c.path});
    launch.limit = grouppost::e2e::Scaled(10s);

    const ChildResult run = RunChild(launch);
    CheckProgramRun(launch, run);

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_LT(run.elapsed, grouppost::e2e::Scaled(2s));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Error while doing request: Post \"" + endpoint +
                           "\": " + c.cause + "\n");
    EXPECT_TRUE(server->requests().empty());
  }
  std::filesystem::remove_all(folder);
}

constexpr const char* kNghttpd = "/usr/sbin/nghttpd";

// A port on 127.0.0.1 that was free a moment ago, for a server that must
// bind it itself.
int FreePort() {
  const grouppost::Result<BoundSocket> bound = BindLoopback("127.0.0.1", 0);
  return bound.ok() ? bound.value().port : 0;
}

// nghttpd serving htdocs over TLS with HTTP/2 on 127.0.0.1, logging every
// frame unless a fixture below says otherwise; killed when the fixture ends.
class Http2 : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kNghttpd, X_OK) != 0) {
      return SkipOrFail(std::string(kNghttpd) + " missing");
    }
    htdocs_ = grouppost::e2e::ScratchPath("grouppost_htdocs");
    std::filesystem::create_directories(htdocs_);
    std::ofstream(htdocs_ + "/messages", std::ios::trunc) << "stored\n";
    // A POST to /box is answered "301 Location: .../box/", whose GET gets
    // box/index.html.
    std::filesystem::create_directories(htdocs_ + "/box");
    std::ofstream(htdocs_ + "/box/index.html", std::ios::trunc) << "box\n";
    port_ = FreePort();
    ASSERT_NE(port_, 0);
    ChildSpec launch;
    launch.program = kNghttpd;
    launch.argv = {"nghttpd", "-a", "127.0.0.1", "-d", htdocs_};
    launch.argv.insert(launch.argv.end(), options_.begin(), options_.end());
    launch.argv.insert(launch.argv.end(),
                       {std::to_string(port_), TestCaFile("server.key"),
                        TestCaFile("server.pem")});
    launch.limit = grouppost::e2e::Scaled(30s);  // outlives every run it serves
    server_.emplace(launch);
    ASSERT_GT(server_->pid(), 0);
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (!ConnectToLoopback(port_).valid()) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up)
          << "nghttpd did not start listening";
      std::this_thread::sleep_for(20ms);
    }
  }

  // Ends the server and returns its log.
  std::string StopServer() {
    if (!server_) return "";
    server_->Signal(SIGTERM);
    const std::string log = server_->Wait().out;
    server_.reset();
    return log;
  }

  void TearDown() override {
    StopServer();
    if (!htdocs_.empty()) std::filesystem::remove_all(htdocs_);
  }

  std::string Endpoint(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Set before SetUp. The frame log fills the pipe (read only once the
  // server ends) after a few large requests, which then stalls the server.
  std::vector<std::string> options_ = {"-v"};
  std::string htdocs_;
  int port_ = 0;
  std::optional<Child> server_;
};

TEST_F(Http2, PostGoesOverHttp2WhenTheServerChoosesIt) {
  const std::string endpoint =
      "https://127.0.0.1:" + std::to_string(port_) + "/messages";
  const ChildResult run = RunProgram(MessageArgs(endpoint, "tok-h2"));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");

  const std::string log = StopServer();
  for (const std::string& line : {
           std::string("The negotiated protocol: h2"),
           std::string(":method: POST"),
           std::string(":path: /messages"),
           std::string("authorization: bearer=tok-h2"),
           std::string("content-type: application/json"),
           std::string("content-length: 43"),
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// The redirect and the request it leads to share the connection: every
// frame of both carries the same session id in nghttpd's log.
TEST_F(Http2, RedirectToTheSameHostKeepsTheConnection) {
  const ChildResult run = RunProgram(MessageArgs(Endpoint("/box")));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");

  const std::string log = StopServer();
  const auto session_of = [&log](const std::string& request_line) {
    const std::size_t at = log.find(request_line);
    if (at == std::string::npos) return std::string("(no such line)");
    const std::size_t line_start = log.rfind('\n', at) + 1;
    return log.substr(line_start, log.find(']', line_start) - line_start + 1);
  };
  const std::string session = session_of(":path: /box\n");
  EXPECT_NE(session, "(no such line)") << log;
  EXPECT_EQ(session_of(":path: /box/\n"), session) << log;
  EXPECT_NE(log.find(":method: GET"), std::string::npos) << log;
}

// A server may answer before it has read the request body, and then reset
// the stream with NO_ERROR; the answer still stands, whatever its status.
struct EarlyAnswer {
  std::string name;  // a test name: letters, digits and underscores
  std::string path;
  std::string text;
  int exit_status;
  std::string out;
};

// Names the case in test names, in place of its bytes.
void PrintTo(const EarlyAnswer& answer, std::ostream* out) {
  *out << answer.name;
}

class Http2EarlyResponse : public Http2,
                           public testing::WithParamInterface<EarlyAnswer> {
 protected:
  Http2EarlyResponse() { options_ = {"--early-response"}; }
};

// Each case ten times: a lost answer showed in a few runs of ten only.
TEST_P(Http2EarlyResponse, AnswerIsKept) {
  const EarlyAnswer& c = GetParam();
  constexpr int kRuns = 10;
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i + 1));
    const ChildResult run =
        RunProgram(MessageArgs(Endpoint(c.path), "tok", "42", c.text));
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Http2EarlyResponse,
    testing::Values(EarlyAnswer{"Ok_ShortText", "/messages", "hi", 0, ""},
                    EarlyAnswer{"Ok_Text20KB", "/messages",
                                std::string(20000, 'a'), 0, ""},
                    // The largest text a single argument can hold.
                    EarlyAnswer{"Ok_Text128KiB", "/messages",
                                std::string(128 * 1024 - 1, 'b'), 0, ""},
                    EarlyAnswer{"NotFound", "/missing", "hi", 1,
                                "Response status != 200 (404)\n"},
                    EarlyAnswer{"MovedThenGet", "/box", "hi", 0, ""}),
    [](const testing::TestParamInfo<EarlyAnswer>& answer) {
      return answer.param.name;
    });

// libcurl writes every TLS session's secrets to the file SSLKEYLOGFILE
// names, unless the program keeps it from reading the variable.
TEST_F(Http2, NoTlsKeyLogIsWritten) {
  const std::string folder = grouppost::e2e::ScratchPath("grouppost_key_log");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::vector<std::string> environment = grouppost::e2e::TrustingEnvironment();
  environment.push_back("SSLKEYLOGFILE=" + folder + "/keys");

  const ChildResult run =
      RunProgram(MessageArgs(Endpoint("/messages")), environment);

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
}

}  // namespace
