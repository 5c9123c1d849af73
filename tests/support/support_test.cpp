// The test server and the child harness, checked on their own: every other
// end-to-end test trusts what they record and report.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "support/child_process.h"
#include "support/fd.h"
#include "support/listener.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using namespace std::chrono_literals;

// A bare client connection to 127.0.0.1:port; every read is bounded.
class RawClient {
 public:
  // A failed connection is not reported here; connected() tells.
  explicit RawClient(int port) : fd_(ConnectToLoopback(port)) {}

  bool connected() const { return fd_.valid(); }
  void Send(const std::string& bytes) {
    // A failed assertion returns from Send only, so the calling test runs on, though marked as
    // failed.
    ASSERT_EQ(send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Reads until size bytes have come, the server closes, or timeout.
  std::string Receive(std::size_t size, std::chrono::milliseconds timeout) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A chunk may bring more than was asked for, and all of it is returned, so surplus bytes show
    // up as a mismatch in the caller's comparison.
    while (got.size() < size) {
      // Worked out anew each round, so a peer that trickles bytes cannot stretch the total beyond
      // timeout.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fds{fd_.get(), POLLIN, 0};
      if (left.count() <= 0 ||
          poll(&fds, 1, static_cast<int>(left.count())) <= 0) {
        break;
      }
      char chunk[4096];
      const ssize_t n = recv(fd_.get(), chunk, sizeof chunk, 0);
      // A receive error, such as a reset, counts as closed just as an end of stream does.
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Learned only inside Receive: a close that no call has run into yet still reads as false.
  bool closed() const { return closed_; }

 private:
  UniqueFd fd_;
  bool closed_ = false;
};

// The exact bytes of Reply(200), to compare answers with.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

TEST(TestServer, AnswersInOrderAndRecordsExactBytes) {
  TestServer server;
  ASSERT_EQ(server.setup_error(), "");
  server.Serve(Script{{Reply(201, {"X-Step: one"}, "abc"), Reply(200)}});
  RawClient client(server.port());
  ASSERT_TRUE(client.connected());

  // Two requests on one connection, the first with a body that arrives in
  // the same packet as the second's head.
  const std::string first =
      "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello";
  const std::string second = "GET /b HTTP/1.1\r\nHost: x\r\n\r\n";
  // Sent in one call so that the server can read past the first body; the second request survives
  // only if those extra bytes are kept for the next read.
  client.Send(first + second);
  const std::string first_answer =
      "HTTP/1.1 201 Created\r\nX-Step: one\r\nContent-Length: 3\r\n\r\nabc";
  // Asks for both answers together, which also checks that they come in the order of the requests.
  EXPECT_EQ(client.Receive(first_answer.size() + kOk.size(), 5s),
            first_answer + kOk);

  ASSERT_TRUE(server.WaitForRequests(2, 5s));
  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].bytes, first);
  EXPECT_EQ(requests[0].method(), "POST");
  EXPECT_EQ(requests[0].target(), "/a");
  EXPECT_EQ(requests[0].body(), "hello");
  // The lower-case name must find the field sent as "Content-Length".
  EXPECT_EQ(requests[0].header("content-length"), "5");
  EXPECT_EQ(requests[1].bytes, second);
  EXPECT_EQ(requests[1].header("Content-Length"), std::nullopt);
}

// One step is scripted and two requests are sent, so the second has index 1, just past the end,
// where repeat_last alone decides the answer.
TEST(TestServer, PastTheScriptAnswers500OrRepeatsTheLastStep) {
  struct Case {
    bool repeat_last;
    std::string second_answer;
  };
  const Case cases[] = {
      {false,
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"},
      {true, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repeat_last);
    TestServer server;
    server.Serve(Script{{Reply(200)}, c.repeat_last});
    RawClient client(server.port());
    client.Send("GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.Receive(kOk.size() + c.second_answer.size(), 5s),
              kOk + c.second_answer);
  }
}

TEST(TestServer, TellsWhichListenerGotEachRequest) {
  ServerConfig config;
  config.listeners = {{"127.0.0.1"}, {"127.0.0.2"}};
  TestServer server(config);
  ASSERT_EQ(server.setup_error(), "");
  // The authority must carry the second listener's own address and port, not the first's.
  EXPECT_EQ(server.Authority(1), "127.0.0.2:" + std::to_string(server.port(1)));
  server.Serve(Script{{Reply(200)}, true});
  RawClient client(server.port(0));
  client.Send("GET /one HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(server.WaitForRequests(1, 5s));
  EXPECT_EQ(server.requests()[0].listener, 0u);
}

TEST(TestServer, RefusesAddressesOffLoopback) {
  ServerConfig config;
  config.listeners = {{"0.0.0.0"}};
  TestServer server(config);
  // Serve is not called, so the refusal must come from the constructor.
  EXPECT_EQ(server.setup_error(), "not a loopback address: 0.0.0.0");
}

TEST(TestServer, HoldsUntilReleased) {
  TestServer server;
  server.Serve(Script{{Hold()}});
  RawClient client(server.port());
  client.Send("GET / HTTP/1.1\r\n\r\n");
  // Waits for the arrival first; otherwise the silence checked next could merely mean that the
  // request was still on its way.
  ASSERT_TRUE(server.WaitForRequests(1, 5s));
  EXPECT_EQ(client.Receive(1, 300ms), "");
  server.Release();
  EXPECT_EQ(client.Receive(kOk.size(), 5s), kOk);
}

TEST(TestServer, DelaysStallsAndCloses) {
  {
    TestServer server;
    server.Serve(Script{{Delayed(300ms, Reply(200))}});
    RawClient client(server.port());
    // Taken before the request is sent, so the time measured cannot come out shorter than the
    // server's delay.
    const auto start = std::chrono::steady_clock::now();
    client.Send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.Receive(kOk.size(), 5s), kOk);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  }
  {
    TestServer server;
    server.Serve(Script{{Stall()}});
    RawClient client(server.port());
    client.Send("GET / HTTP/1.1\r\n\r\n");
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    // Asks for one byte more than the head, so the call runs its full 500 ms and shows that
    // nothing follows and that the connection stays open.
    EXPECT_EQ(client.Receive(head.size() + 1, 500ms), head);
    EXPECT_FALSE(client.closed());
  }
  {
    TestServer server;
    server.Serve(Script{{Close()}});
    RawClient client(server.port());
    client.Send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.Receive(1, 5s), "");
    // Tells a close from a timeout, since Receive returns "" for both.
    EXPECT_TRUE(client.closed());
  }
}

// The record comes in two pieces, as a large ClientHello may: it is kept
// whole, and only then does the server hang up.
TEST(TestServer, HangUpInHandshakeRecordsTheFirstTlsRecordThenCloses) {
  ServerConfig config;
  config.listeners = {{"127.0.0.1", 0, Transport::kHangUpInHandshake}};
  TestServer server(config);
  ASSERT_EQ(server.setup_error(), "");
  // This kind of listener uses no step, so the script may be empty, but without Serve nothing
  // would be accepted.
  server.Serve(Script{});
  RawClient client(server.port());
  ASSERT_TRUE(client.connected());
  // The explicit length 5 keeps the zero byte, which would otherwise end the literal. The last two
  // header bytes give a length of 0 * 256 + 6, matching "hello!", so the record is 11 bytes.
  const std::string record = std::string("\x16\x03\x01\x00\x06", 5) + "hello!";

  // The first piece is the 5-byte header and 2 of the 6 payload bytes: the server then knows the
  // length and must wait for 4 more.
  client.Send(record.substr(0, 7));
  EXPECT_EQ(client.Receive(1, 300ms), "");
  EXPECT_FALSE(client.closed());
  client.Send(record.substr(7));
  EXPECT_EQ(client.Receive(1, 5s), "");
  EXPECT_TRUE(client.closed());

  ASSERT_TRUE(server.WaitForRequests(1, 5s));
  EXPECT_EQ(server.requests()[0].bytes, record);
}

TEST(TestServer, StopsByItselfAndPromptlyWhenDestroyed) {
  {
    ServerConfig config;
    // Counted from the server's construction, not from the request. The held step is never
    // released, so only the end of the lifetime can close the connection.
    config.lifetime = 400ms;
    TestServer server(config);
    server.Serve(Script{{Hold()}});
    RawClient client(server.port());
    client.Send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.Receive(1, 5s), "");
    EXPECT_TRUE(client.closed());  // by the lifetime, not by the 5 s bound
  }
  // Started outside the block, so the time measured includes the server's destructor.
  const auto start = std::chrono::steady_clock::now();
  {
    TestServer server;
    server.Serve(Script{{Stall()}});
    RawClient client(server.port());
    client.Send("GET / HTTP/1.1\r\n\r\n");
    // A stall is counted once its head is written, so the destructor finds the connection's thread
    // in or entering its long wait and has to wake it.
    ASSERT_TRUE(server.WaitForAnswers(1, 5s));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Child, CapturesBothStreamsAndTheStatusInAGivenEnvironment) {
  ChildSpec launch;
  launch.program = "/bin/sh";
  // With no word after the command, $0 is the shell's own argv[0], so "sh" in the output checks
  // that argv is passed as given. The listing goes to standard error to keep the two streams
  // apart.
  launch.argv = {"sh", "-c", "echo \"$0 $GIVEN\"; /usr/bin/env >&2; exit 3"};
  launch.environment = {"GIVEN=yes"};
  const ChildResult run = RunChild(launch);
  ASSERT_EQ(run.start_error, "");
  EXPECT_EQ(run.out, "sh yes\n");
  // Only what the test gave, and what the shell itself sets, is there.
  EXPECT_NE(run.err.find("GIVEN=yes\n"), std::string::npos);
  // Nothing may leak in from the environment the tests themselves run in, such as a developer's
  // proxy settings.
  EXPECT_EQ(run.err.find("PROXY"), std::string::npos);
  EXPECT_EQ(run.err.find("HOME="), std::string::npos);
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_FALSE(run.killed_at_limit);
}

TEST(Child, IsKilledAtItsLimit) {
  ChildSpec launch;
  launch.program = "/bin/sleep";
  launch.argv = {"sleep", "30"};
  launch.limit = 300ms;
  const ChildResult run = RunChild(launch);
  EXPECT_TRUE(run.killed_at_limit);
  EXPECT_EQ(run.term_signal, SIGKILL);
  // Far below the 30 s sleep and well above the 300 ms limit, to leave room for a slow machine.
  EXPECT_LT(run.elapsed, 5s);
}

TEST(Child, StandardInputIsDevNullOrATerminalOfTheGivenSize) {
  ChildSpec launch;
  launch.program = "/bin/stty";
  launch.argv = {"stty", "size"};
  // Run before terminal is set, so this child gets the default standard input, on which stty
  // fails.
  EXPECT_NE(RunChild(launch).exit_status, 0);  // /dev/null is no terminal
  launch.terminal = TerminalSize{24, 30};
  const ChildResult run = RunChild(launch);
  // stty prints rows and then columns, so this also pins the order of TerminalSize's fields: 24
  // rows, 30 columns.
  EXPECT_EQ(run.out, "24 30\n");
  EXPECT_EQ(run.exit_status, 0);
}

TEST(Child, ReportsAProgramThatCannotStart) {
  ChildSpec launch;
  launch.program = "/nonexistent/program";
  launch.argv = {"program"};
  // The failure must name both the call and the program; the words after the last colon are the
  // system's text for ENOENT.
  EXPECT_EQ(RunChild(launch).start_error,
            "posix_spawn /nonexistent/program: No such file or directory");
}

}  // namespace
