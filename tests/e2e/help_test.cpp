// The help option as the built program meets it: the listing on standard
// output and status 0, laid out for the terminal on standard input, and
// never a request, even with an endpoint and a text on the command line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "grouppost_run.h"
#include "support/child_process.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using grouppost::e2e::ProgramSpec;
using namespace std::chrono_literals;

constexpr char kHelpLine[] = "  -h, --help          Show this help message\n";

// The listing exactly as printed, for a program named name; help_lines are
// the lines after "Help Options:", the help option's line, wrapped or not.
std::string Listing(const std::string& name = "grouppost",
                    const std::string& help_lines = kHelpLine) {
  const std::string usage = "Usage:\n  " + name + " [OPTIONS]\n";
  return usage +
         "\n"
         "Application Options:\n"
         "      --text=\n"
         "      --api_endpoint=\n"
         "      --token=\n"
         "      --group_id=\n"
         "\n"
         "Help Options:\n" +
         help_lines + "\n";
}

struct ServedRun {
  ChildResult child;
  std::size_t requests = 0;  // what the server received during the run
};

// Runs the program with "--api_endpoint" naming a loopback server that would
// answer 200 to anything, followed by args. argv0 replaces the program's
// path as the first argument when it is set.
ServedRun RunAgainstServer(const std::vector<std::string>& args,
                           const std::optional<std::string>& argv0 = {},
                           const std::optional<TerminalSize>& terminal = {}) {
  TestServer server;
  if (!server.setup_error().empty()) {
    ADD_FAILURE() << "server: " << server.setup_error();
  }
  server.Serve(Script{{Reply(200)}, true});
  std::vector<std::string> all_args = {"--api_endpoint", server.Origin() + "/"};
  all_args.insert(all_args.end(), args.begin(), args.end());
  ChildSpec launch = ProgramSpec(all_args);
  if (argv0 && grouppost::e2e::RunsUnderEmulation()) {
    // qemu gives the program the argv[0] that its option -0 names.
    launch.argv.insert(launch.argv.begin() + 1, {"-0", *argv0});
  } else if (argv0) {
    launch.argv[0] = *argv0;
  }
  launch.terminal = terminal;
  ServedRun run;
  run.child = RunChild(launch);
  grouppost::e2e::CheckProgramRun(launch, run.child);
  // A request, had one been made, arrived before the program could end; the
  // short wait only covers the server's own bookkeeping.
  (void)server.WaitForRequests(1, 100ms);
  run.requests = server.requests().size();
  return run;
}

TEST(HelpListing, HelpOptionInReachEndsTheRunWithTheListing) {
  struct Case {
    std::vector<std::string> args;  // after "--api_endpoint" and the server
    std::string out;
    std::string err;
    int status;
  };
  const std::string listing = Listing();
  const Case cases[] = {
      {{"--text", "hi", "-h"}, listing, "", 0},
      {{"--text", "hi", "--help"}, listing, "", 0},
      {{"-h", "--text", "hi"}, listing, "", 0},
      {{"--text", "hi", "-hx"}, listing, "", 0},
      // Out of the parser's reach, so delivery runs and stops at the text.
      {{"-xh"}, "One of parameters is empty!\n", "", 1},
      {{"--", "--help"}, "One of parameters is empty!\n", "", 1},
      {{"--text", "-h"},
       "",
       "expected argument for flag `--text', but got option `-h'\n",
       2},
      {{"--text", "hi", "--help=x"},
       "",
       "bool flag `-h, --help' cannot have an argument\n",
       2},
      {{"--text", "hi", "-h=x"},
       "",
       "bool flag `-h, --help' cannot have an argument\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ServedRun run = RunAgainstServer(c.args);
    ASSERT_EQ(run.child.start_error, "");
    EXPECT_EQ(run.child.out, c.out);
    EXPECT_EQ(run.child.err, c.err);
    EXPECT_EQ(run.child.exit_status, c.status);
    EXPECT_EQ(run.requests, 0u);
  }
}

TEST(HelpListing, NamesTheProgramByTheLastElementOfItsPath) {
  struct Case {
    std::optional<std::string> argv0;  // unset: the program's own path
    std::string out;
  };
  const Case cases[] = {
      {std::nullopt, Listing("grouppost")},
      {"/opt/tools/notify-bot", Listing("notify-bot")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv0.value_or("(program path)"));
    if (c.argv0 && grouppost::e2e::RunsWrapped() &&
        !grouppost::e2e::RunsUnderEmulation()) {
      // A wrapper such as valgrind hands the program the path it runs.
      continue;
    }
    const ServedRun run = RunAgainstServer({"--text", "hi", "--help"}, c.argv0);
    ASSERT_EQ(run.child.start_error, "");
    EXPECT_EQ(run.child.out, c.out);
    EXPECT_EQ(run.child.err, "");
    EXPECT_EQ(run.child.exit_status, 0);
    EXPECT_EQ(run.requests, 0u);
  }
}

TEST(HelpListing, FollowsTheWidthOfTheTerminalOnStandardInput) {
  struct Case {
    std::optional<TerminalSize> terminal;  // unset: /dev/null
    std::string out;
  };
  const Case cases[] = {
      {std::nullopt, Listing("grouppost", kHelpLine)},
      {TerminalSize{24, 30}, Listing("grouppost",
                                     "  -h, --help          Show this\n"
                                     "                      help\n"
                                     "                      message\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal ? std::to_string(c.terminal->columns) + " columns"
                            : "not a terminal");
    const ServedRun run =
        RunAgainstServer({"--text", "hi", "-h"}, std::nullopt, c.terminal);
    ASSERT_EQ(run.child.start_error, "");
    EXPECT_EQ(run.child.out, c.out);
    EXPECT_EQ(run.child.err, "");
    EXPECT_EQ(run.child.exit_status, 0);
    EXPECT_EQ(run.requests, 0u);
  }
}

}  // namespace
