// Output that cannot be written: a script must not read success from a run
// whose listing or outcome line was lost, nor see it die by SIGPIPE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grouppost_run.h"
#include "support/child_process.h"

namespace {

using namespace grouppost::test_support;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::ProgramSpec;
using grouppost::e2e::RefusingPort;

// Runs the program with one or both output streams unwritable and checks how it ends. Exit status
// 1 stands for output that was lost, 2 for arguments that did not parse, and the second wins when
// both happen.
TEST(Output, LostOutputFailsTheRun) {
  const RefusingPort refusing;
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    OutputTarget out;
    OutputTarget err;
    int exit_status;
    // Empty in the rows that lose standard error, where there is nothing to compare.
    std::string err_text;  // when standard error is captured
  };
  const Case cases[] = {
      {"help listing to a full disk",
       {"-h"},
       OutputTarget::kFull,
       OutputTarget::kCaptured,
       1,
       "grouppost: cannot write to standard output: No space left on "
       "device\n"},
      {"empty-text message to a closed pipe",
       MessageArgs(refused, "tok", "42", ""), OutputTarget::kClosedPipe,
       OutputTarget::kCaptured, 1,
       "grouppost: cannot write to standard output: Broken pipe\n"},
      {"failed request to a closed pipe", MessageArgs(refused),
       OutputTarget::kClosedPipe, OutputTarget::kCaptured, 1,
       "grouppost: cannot write to standard output: Broken pipe\n"},
      {"help listing, both streams lost",
       {"-h"},
       OutputTarget::kClosedPipe,
       OutputTarget::kClosedPipe,
       1,
       ""},
      // A parse failure stays a parse failure, even unread.
      {"parse failure to a full standard error",
       {"--text"},
       OutputTarget::kCaptured,
       OutputTarget::kFull,
       2,
       ""},
      {"parse failure, both streams lost",
       {"--text"},
       OutputTarget::kClosedPipe,
       OutputTarget::kClosedPipe,
       2,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildSpec launch = ProgramSpec(c.args);
    launch.out = c.out;
    launch.err = c.err;
    const ChildResult run = RunChild(launch);
    grouppost::e2e::CheckProgramRun(launch, run);
    // Stops here if the program never started, since its exit status would then mean nothing.
    ASSERT_EQ(run.start_error, "");
    // A death by SIGPIPE would show as a signal here, not as an exit status.
    EXPECT_EQ(run.term_signal, 0);
    EXPECT_EQ(run.exit_status, c.exit_status);
    // Holds for all rows: standard output is captured in just one, the parse failure to a full
    // standard error, and that failure must leave it empty.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err_text);
  }
}

}  // namespace
