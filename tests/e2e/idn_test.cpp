// Host names beyond ASCII: each goes out in its ASCII form (the look-up,
// the Host header, the TLS name), and one that IDNA refuses fails the
// exchange before anything is sent. libcurl resolves every name under
// "localhost" to loopback itself, in both builds, so no resolver is asked.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "expected_request.h"
#include "grouppost_run.h"
#include "support/child_process.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using grouppost::e2e::ExpectedPost;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::RunProgram;
using grouppost::e2e::TlsServerConfig;
using namespace std::chrono_literals;

const std::string kBody = R"({"group_id":"42","text":"hi","type":"text"})";

TEST(InternationalHost, GoesOutInItsAsciiForm) {
  struct Case {
    std::string scheme;
    std::string host;   // as given
    std::string ascii;  // as the server must see it
  };
  const Case cases[] = {
      {"http", "bücher.localhost", "xn--bcher-kva.localhost"},
      {"http", "BÜCHER.localhost", "xn--bcher-kva.localhost"},
      {"http", "straße.localhost", "xn--strae-oqa.localhost"},
      {"http", "☃.localhost", "xn--n3h.localhost"},
      {"http", "xn--bcher-kva.localhost", "xn--bcher-kva.localhost"},
      // The certificate names "xn--bcher-kva.localhost" (OpenSSL lets no
      // wildcard match an ASCII-compatible label), and no name in UTF-8.
      {"https", "bücher.localhost", "xn--bcher-kva.localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme + "://" + c.host);
    TestServer server(TlsServerConfig({{"127.0.0.1", 0, Transport::kEither}}));
    ASSERT_EQ(server.setup_error(), "");
    server.Serve(Script{{Reply(200)}});
    const std::string port = std::to_string(server.port());

    const ChildResult run =
        RunProgram(MessageArgs(c.scheme + "://" + c.host + ":" + port + "/m"));

    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes,
              ExpectedPost("/m", c.ascii + ":" + port, "tok", kBody));
  }
}

TEST(InternationalHost, NameWithoutAnAsciiFormFailsTheExchange) {
  TestServer server;
  server.Serve(Script{{Reply(200)}, /*repeat_last=*/true});
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string host;
    std::string cause;
  };
  const Case cases[] = {
      {"-ü.localhost",
       "invalid international host name \"-ü.localhost\": string "
       "start/ends with forbidden hyphen"},
      // "／" maps to "/": libcurl would read 127.0.0.1 as the host and the
      // rest as the path.
      {"127.0.0.1\xEF\xBC\x8Fx.localhost",
       "invalid international host name \"127.0.0.1\xEF\xBC\x8Fx.localhost\": "
       "its ASCII form \"127.0.0.1/x.localhost\" holds \"/\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string endpoint = "http://" + c.host + ":" + port + "/m";
    const ChildResult run = RunProgram(MessageArgs(endpoint));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "Error while doing request: Post \"" + endpoint +
                           "\": " + c.cause + "\n");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_FALSE(server.WaitForRequests(1, 200ms));
}

}  // namespace
