// Endpoints that fail to parse, that name no usable scheme, or that lead
// nowhere: what is printed, where, and that nothing is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "grouppost_run.h"
#include "support/child_process.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::RefusingPort;
using grouppost::e2e::RunProgram;
using namespace std::chrono_literals;

// Gives the program endpoints it cannot deliver to and tells by status and stream how far each one
// got. A URL that does not parse ends with 2 and a message on standard error; one that parses but
// cannot be used ends with 1 and a line on standard output. CountLines counts newlines, so an
// unterminated last line would not count; the refused-connection test needs it because the end of
// its line is not fixed.
std::size_t CountLines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Endpoint, UnparsableEndpointFailsOnStandardErrorBeforeSending) {
  TestServer server;
  server.Serve(Script{{Reply(200)}, true});
  const std::string origin = server.Origin();
  struct Case {
    std::string endpoint;
    std::string err;  // the URL parser's message, exactly
  };
  // The last three would reach the server if the parser let them through.
  const Case cases[] = {
      {"http://[::1",
       "parse \"http://[::1\": missing \"]\" after IPv6 address\n"},
      {"http://127.0.0.1:abc/",
       "parse \"http://127.0.0.1:abc/\": port \"abc\" is not a number\n"},
      {":" + origin + "/",
       "parse \":" + origin + "/\": missing scheme before \":\"\n"},
      {origin + "/a%zz",
       "parse \"" + origin + "/a%zz\": invalid percent escape \"%zz\"\n"},
      {origin + "/a\x01"
                "b",
       "parse \"" + origin +
           "/a\\x01b\": invalid control character \"\\x01\" in URL\n"},
      {origin + "/a\x7f"
                "b",
       "parse \"" + origin +
           "/a\\x7fb\": invalid control character \"\\x7f\" in URL\n"},
  };
  for (const Case& c : cases) {
    // PrintToString quotes and escapes the string, so the cases with the bytes 0x01 and 0x7f stay
    // readable in a failure trace.
    SCOPED_TRACE(testing::PrintToString(c.endpoint));
    const ChildResult run = RunProgram(MessageArgs(c.endpoint));
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_FALSE(server.WaitForRequests(1, 200ms));
}

TEST(Endpoint, EndpointWithoutSchemeFailsTheExchange) {
  struct Case {
    std::string endpoint;
    std::string out;
  };
  // The first two get past the parser with an empty scheme, which is why they fail with status 1
  // and not 2: `example.com/path` has no scheme in front, so the message shows `""`.
  const Case cases[] = {
      {"",
       "Error while doing request: Post \"\": unsupported protocol "
       "scheme \"\"\n"},
      {"example.com/path",
       "Error while doing request: Post \"example.com/path\": unsupported "
       "protocol scheme \"\"\n"},
      {"ftp://127.0.0.1/file",
       "Error while doing request: Post \"ftp://127.0.0.1/file\": "
       "unsupported protocol scheme \"ftp\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    const ChildResult run = RunProgram(MessageArgs(c.endpoint));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

TEST(Endpoint, RefusedConnectionFailsTheExchangeOnOneLine) {
  // Declared outside the loop so that it lives through all the runs.
  const RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  const std::string authority = "127.0.0.1:" + std::to_string(refusing.port());
  struct Case {
    std::string endpoint;
    std::string shown;  // the URL in the message
  };
  // Only the password is masked: `user:secret-pw@` is shown as `user:***@`, with the user name
  // kept.
  const Case cases[] = {
      {"http://" + authority + "/", "http://" + authority + "/"},
      {"http://user:secret-pw@" + authority + "/m",
       "http://user:***@" + authority + "/m"},
      {"https://" + authority + "/", "https://" + authority + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    const ChildResult run = RunProgram(MessageArgs(c.endpoint));
    EXPECT_EQ(run.exit_status, 1);
    const std::string prefix =
        "Error while doing request: Post \"" + c.shown + "\": ";
    // substr stops at the end of a shorter output, so a truncated line fails the comparison and is
    // printed whole.
    EXPECT_EQ(run.out.substr(0, prefix.size()), prefix) << run.out;
    EXPECT_EQ(CountLines(run.out), 1u) << run.out;
    // The prefix covers only the URL; this search extends to the cause that follows it.
    EXPECT_EQ(run.out.find("secret-pw"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
