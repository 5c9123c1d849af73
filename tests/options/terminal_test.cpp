/*
 * Checks the column count ReadTerminalColumns gives for descriptors that are no terminal and for a
 * pseudo-terminal whose size the test sets.
 */
#include "options/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "support/skip_or_fail.h"

namespace grouppost::options {
namespace {

// Covers both a valid descriptor that is not a terminal and an invalid one.
TEST(ReadTerminalColumns, Gives80ForNoTerminal) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  EXPECT_EQ(ReadTerminalColumns(pipe_ends[0]), 80);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  EXPECT_EQ(ReadTerminalColumns(-1), 80);
}

TEST(ReadTerminalColumns, ReadsTheTerminalSize) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
  const int leader = posix_openpt(O_RDWR | O_NOCTTY);
  if (leader < 0 || grantpt(leader) != 0 || unlockpt(leader) != 0) {
    if (leader >= 0) close(leader);
    return test_support::SkipOrFail("no pseudo-terminal available");
  }
  const int follower = open(ptsname(leader), O_RDWR | O_NOCTTY);
  ASSERT_GE(follower, 0);
  struct Case {
    unsigned short set;
    int read;
  };
  // A terminal that reports 0 columns has no known width, so the result falls back to 80.
  const Case cases[] = {{132, 132}, {30, 30}, {0, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = c.set;
    ASSERT_EQ(ioctl(follower, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(ReadTerminalColumns(follower), c.read);
  }
  close(follower);
  close(leader);
}

}  // namespace
}  // namespace grouppost::options
