// Command lines that fail to parse end the run before any request, with the
// parser's message on standard error and status 2.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "grouppost_run.h"
#include "support/child_process.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using grouppost::e2e::RunProgram;
using namespace std::chrono_literals;

// Runs the program once for each malformed command line and compares its exit status and both
// output streams exactly. The cases share one server and name its address as the endpoint, so a
// run that went on to post would have somewhere to arrive.
TEST(Arguments, ParseFailureEndsTheRunBeforeAnyRequest) {
  TestServer server;
  server.Serve(Script{{Reply(200)}, true});
  const std::string endpoint = server.Origin() + "/";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--api_endpoint", endpoint, "--text"},
       "expected argument for flag `--text'\n"},
      {{"--api_endpoint", endpoint, "--text", "--token=secret"},
       "expected argument for flag `--text', but got option `--token=***'\n"},
      {{"--api_endpoint", endpoint, "--token", "t", "--text", "--group_id",
        "1"},
       "expected argument for flag `--text', but got option `--group_id'\n"},
      {{"--api_endpoint", endpoint, "--text", "--"},
       "expected argument for flag `--text', but got double dash `--'\n"},
      {{"--api_endpoint", endpoint, "--text", "\"unterminated"},
       "invalid argument for flag `--text' (expected string): invalid "
       "syntax\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ChildResult run = RunProgram(c.args);
    EXPECT_EQ(run.exit_status, 2);
    // The match is exact, so the second case also shows that the token's value is masked: `secret`
    // goes in and `***` comes out.
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  // A single wait after the loop covers all five runs and gives a stray request 200 ms to show up.
  EXPECT_FALSE(server.WaitForRequests(1, 200ms));
}

}  // namespace
