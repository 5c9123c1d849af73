// One message run against a loopback server: the exact request it sends and
// how the answer's status becomes the output and the exit status.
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
using namespace std::chrono_literals;

// Each case gets a fresh server, so the count of one request holds per case. The received bytes
// are compared whole, so a change in any byte of the request fails the test, not only a wrong
// body.
TEST(Request, SendsTheExactPost) {
  struct Case {
    std::string name;
    // Indexes config.listeners below, so the two must keep the same order.
    std::size_t listener;  // 0: 127.0.0.1, 1: ::1
    std::string path;
    std::string token;
    std::string group_id;
    std::string text;
    std::string body;  // what the server must receive
  };
  const Case cases[] = {
      {"plain", 0, "/messages", "tok-123", "42", "hi",
       R"({"group_id":"42","text":"hi","type":"text"})"},
      {"escapes", 0, "/messages", "t", "g",
       "a<b\nc\td\x01"
       "e\xff"
       "f",
       R"({"group_id":"g","text":"a\u003cb\nc\td\u0001e\ufffdf","type":"text"})"},
      {"quotes, markup and valid UTF-8", 0, "/m", "t", "g",
       "say \"h\xc3\xa9\" \\ >&",
       R"({"group_id":"g","text":"say \"h)"
       "\xc3\xa9"
       R"(\" \\ \u003e\u0026","type":"text"})"},
      {"empty token", 0, "/m", "", "7", "x",
       R"({"group_id":"7","text":"x","type":"text"})"},
      {"a digit-only group id stays a string", 0, "/m", "t", "0042", "x",
       R"({"group_id":"0042","text":"x","type":"text"})"},
      {"empty group id", 0, "/m", "t", "", "x",
       R"({"group_id":"","text":"x","type":"text"})"},
      {"query kept", 0, "/api/send?v=2&x=y", "t", "1", "x",
       R"({"group_id":"1","text":"x","type":"text"})"},
      {"IPv6 host", 1, "/m", "t", "1", "x",
       R"({"group_id":"1","text":"x","type":"text"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerConfig config;
    config.listeners = {{"127.0.0.1"}, {"::1"}};
    TestServer server(config);
    ASSERT_EQ(server.setup_error(), "");
    server.Serve(Script{{Reply(200)}});

    const ChildResult run = RunProgram(MessageArgs(
        server.Origin(c.listener) + c.path, c.token, c.group_id, c.text));

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const std::vector<RecordedRequest> requests = server.requests();
    // Must stop the test on a mismatch, since requests[0] is read next.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].listener, c.listener);
    EXPECT_EQ(
        requests[0].bytes,
        ExpectedPost(c.path, server.Authority(c.listener), c.token, c.body));
  }
}

// Other 2xx codes count as failures too, and the failure line goes to standard output, leaving
// standard error empty.
TEST(Request, OnlyStatus200Succeeds) {
  struct Case {
    Step answer;
    int exit_status;
    std::string out;
  };
  // The line carries the number alone: "299 Whatever" gives "(299)". The body of a 200 is not
  // printed.
  const Case cases[] = {
      {Reply(200, {}, "ignored body"), 0, ""},
      {Reply(201), 1, "Response status != 200 (201)\n"},
      {RawAnswer("HTTP/1.1 204 No Content\r\n\r\n"), 1,
       "Response status != 200 (204)\n"},
      {Reply(404), 1, "Response status != 200 (404)\n"},
      {Reply(500), 1, "Response status != 200 (500)\n"},
      {RawAnswer("HTTP/1.1 299 Whatever\r\nContent-Length: 0\r\n\r\n"), 1,
       "Response status != 200 (299)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.head);
    TestServer server;
    server.Serve(Script{{c.answer}});
    const ChildResult run = RunProgram(MessageArgs(server.Origin() + "/"));
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    // Exactly one, so a 500 is not retried.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

// One server serves all the runs, so a request from any of them shows in the single check at the
// end.
TEST(Request, EmptyTextSendsNothing) {
  TestServer server;
  server.Serve(Script{{Reply(200)}});
  // No arguments at all, an empty text with the rest filled in, and the --text= form must all end
  // with the same line.
  const std::vector<std::vector<std::string>> arg_lists = {
      {},
      MessageArgs(server.Origin() + "/", "tok", "42", ""),
      {"--text=", "--api_endpoint", server.Origin() + "/"},
  };
  for (const std::vector<std::string>& args : arg_lists) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ChildResult run = RunProgram(args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "One of parameters is empty!\n");
    EXPECT_EQ(run.err, "");
  }
  // The wait gives a late request 200 ms to show up before its absence counts.
  EXPECT_FALSE(server.WaitForRequests(1, 200ms));
}

}  // namespace
