// The checks every run of the program gets, on made-up runs: a token on
// either stream and a memory checker's report fail the test; the program's
// own words do not.
#include "grouppost_run.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

using grouppost::e2e::CheckProgramRun;
using grouppost::test_support::ChildResult;
using grouppost::test_support::ChildSpec;

// No process is started: each case fills in a launch and a result by hand and counts the failures
// that the check raises for them.
TEST(ProgramRunCheck, FlagsATokenOrACheckerReport) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exit_status;
    std::string out;
    std::string err;
    int failures;  // how many the check reports
  };
  // The counts follow from how the check works. "First1" and "Second" are both collected, but only
  // the first is in the output, so one failure results. The token "--text" is itself one of the
  // program's words and is masked, which leaves none. Status 97 is enough by itself, as "Invalid
  // read" matches no sanitizer text.
  const Case cases[] = {
      {"token on standard output",
       {"--token", "S3cret"},
       1,
       "Error while doing request: Post \"http://h/\": bad S3cret\n",
       "",
       1},
      {"attached token on standard error",
       {"--text", "--token=S3cret"},
       2,
       "",
       "expected argument for flag `--text', but got option `S3cret'\n",
       1},
      {"token on both streams", {"--token=S3cret"}, 1, "S3cret", "S3cret", 2},
      {"an earlier token, overridden, still counts",
       {"--token", "First1", "--token", "Second"},
       1,
       "First1\n",
       "",
       1},
      {"token inside the program's own words only",
       {"--token", "tok", "-h"},
       0,
       "      --token=\n",
       "",
       0},
      {"token inside the program's own words and beside them",
       {"--token", "tok"},
       1,
       "      --token=\ntok\n",
       "",
       1},
      {"token that names an option",
       {"--token", "--text"},
       2,
       "",
       "expected argument for flag `--token', but got option `--text'\n",
       0},
      {"too short to tell from chance", {"--token", "ab"}, 1, "ab\n", "", 0},
      {"after a lone --, no token",
       {"--", "--token", "S3cret"},
       1,
       "S3cret",
       "",
       0},
      {"the memory checker's status", {}, 97, "", "==1== Invalid read\n", 1},
      {"a sanitizer's report",
       {},
       1,
       "",
       "==1==ERROR: AddressSanitizer: heap-use-after-free\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildSpec launch;
    // The check reads only argv from the launch, so the other fields keep their defaults.
    launch.argv = {"grouppost"};
    launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
    ChildResult run;
    run.exit_status = c.exit_status;
    run.out = c.out;
    run.err = c.err;
    testing::TestPartResultArray failures;
    {
      // While this reporter lives, failures raised on this thread go into the array and do not
      // fail the test. The inner block ends it before the EXPECT_EQ below, whose own failure must
      // reach the real report.
      const testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::
              INTERCEPT_ONLY_CURRENT_THREAD,
          &failures);
      CheckProgramRun(launch, run);
    }
    EXPECT_EQ(failures.size(), c.failures);
  }
}

}  // namespace
