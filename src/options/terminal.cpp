/*
 * Asks the kernel for terminal width, with a fixed fallback.
 */
#include "options/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace grouppost::options {

int ReadTerminalColumns(int fd) {
  winsize size{};
  // A successful request can still report zero width.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return kDefaultColumns;
  }
  return size.ws_col;
}

int ReadStdinColumns() { return ReadTerminalColumns(STDIN_FILENO); }

}  // namespace grouppost::options
