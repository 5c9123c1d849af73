// Runs a command as it would run on a kernel without Landlock:
//   without_landlock PROGRAM [ARGUMENT...]
// Status 125 when the stand-in cannot be put in place, 127 when PROGRAM
// cannot be run.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/hide_landlock.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: without_landlock PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  if (!grouppost::test_support::HideLandlock()) {
    std::fprintf(stderr, "without_landlock: the kernel refused the filter\n");
    return 125;
  }
  execv(argv[1], argv + 1);
  std::fprintf(stderr, "without_landlock: %s: %s\n", argv[1],
               std::strerror(errno));
  return 127;
}
