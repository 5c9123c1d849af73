// One connection for the whole exchange: a redirect to the same host and
// port goes over the connection already open, a redirect elsewhere opens
// its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grouppost_run.h"
#include "support/child_process.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::RunProgram;
using grouppost::e2e::TlsServerConfig;

// Drives the program through scripted redirects and tells from the server's record which
// connection carried each hop. ConnectionsOf reduces that record to one number per request, in
// order, for the first test to compare with a list written out in each case. The second test reads
// the record directly, because it needs the listener as well. In both, the server gets its script
// before the program starts, and its record is read once the run has ended.
std::vector<std::size_t> ConnectionsOf(
    const std::vector<RecordedRequest>& requests) {
  std::vector<std::size_t> connections;
  for (const RecordedRequest& request : requests) {
    connections.push_back(request.connection);
  }
  return connections;
}

TEST(Connection, SameHostRedirectsShareOneConnection) {
  struct Case {
    std::string name;
    Transport transport;
    Script script;
    std::vector<std::string> methods;  // of the requests, in order
    // Parallel to methods: {0, 1} says that the second request came over a new connection.
    std::vector<std::size_t> connections;
  };
  const Case cases[] = {
      {"three 307s over HTTP/1.1",
       Transport::kPlain,
       {{Redirect(307, "/b"), Redirect(307, "/c"), Redirect(307, "/d"),
         Reply(200)}},
       {"POST", "POST", "POST", "POST"},
       {0, 0, 0, 0}},
      {"three 307s over TLS",
       Transport::kTls,
       {{Redirect(307, "/b"), Redirect(307, "/c"), Redirect(307, "/d"),
         Reply(200)}},
       {"POST", "POST", "POST", "POST"},
       {0, 0, 0, 0}},
      {"a 303 with a short body, then its GET",
       Transport::kPlain,
       {{Reply(303, {"Location: /b"}, "see /b"), Reply(200)}},
       {"POST", "GET"},
       {0, 0}},
      // A body past what is worth reading is cut off with the connection.
      {"a 307 with a body of 128 KiB",
       Transport::kPlain,
       {{Reply(307, {"Location: /b"}, std::string(128 * 1024, 'x')),
         Reply(200)}},
       {"POST", "POST"},
       {0, 1}},
      // The final answer's body is never read, so its connection ends.
      {"a final 404, then nothing more",
       Transport::kPlain,
       {{Redirect(307, "/b"), Reply(404, {}, "not here")}},
       {"POST", "POST"},
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(TlsServerConfig({{"127.0.0.1", 0, c.transport}}));
    // A failed setup leaves the whole test, so the cases after it do not run either.
    ASSERT_EQ(server.setup_error(), "");
    server.Serve(c.script);

    const ChildResult run = RunProgram(MessageArgs(server.Origin() + "/a"));

    // Success is read off the script's last step, so the table needs no column for it. The failing
    // branch below spells out 404; a case that ends in another status would need its own line.
    const bool delivered =
        c.script.steps.back().head.find(" 200 ") != std::string::npos;
    EXPECT_EQ(run.exit_status, delivered ? 0 : 1);
    EXPECT_EQ(run.out, delivered ? "" : "Response status != 200 (404)\n");
    EXPECT_EQ(run.err, "");
    const std::vector<RecordedRequest> requests = server.requests();
    std::vector<std::string> methods;
    for (const RecordedRequest& request : requests) {
      methods.emplace_back(request.method());
    }
    EXPECT_EQ(methods, c.methods);
    EXPECT_EQ(ConnectionsOf(requests), c.connections);
  }
}

TEST(Connection, RedirectToAnotherHostOpensItsOwn) {
  // 127.0.0.1:P and 127.0.0.2:P: the same port, another host.
  TestServer server(TlsServerConfig({{"127.0.0.1", 0, Transport::kPlain},
                                     {"127.0.0.2", 0, Transport::kPlain, 0}}));
  ASSERT_EQ(server.setup_error(), "");
  const std::string other = "http://" + server.Authority(1);
  // The relative /d is resolved against the host that sent it, so the four requests split two and
  // two: /a and /b on the first listener, /c and /d on the second.
  server.Serve(Script{{Redirect(307, "/b"), Redirect(307, other + "/c"),
                       Redirect(307, "/d"), Reply(200)}});

  const ChildResult run = RunProgram(MessageArgs(server.Origin() + "/a"));

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  const std::vector<RecordedRequest> requests = server.requests();
  // Has to stop the test on a mismatch, because the checks below index requests 0 to 3.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].listener, 0u);
  EXPECT_EQ(requests[1].listener, 0u);
  EXPECT_EQ(requests[2].listener, 1u);
  EXPECT_EQ(requests[3].listener, 1u);
  EXPECT_EQ(requests[1].connection, requests[0].connection);
  EXPECT_NE(requests[2].connection, requests[0].connection);
  EXPECT_EQ(requests[3].connection, requests[2].connection);
  // The token stays with the host it was given for.
  EXPECT_EQ(requests[1].header("Authorization"), "bearer=tok");
  // nullopt means that the header is absent altogether, not sent with an empty value.
  EXPECT_EQ(requests[2].header("Authorization"), std::nullopt);
}

}  // namespace
