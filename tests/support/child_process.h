#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/fd.h"

namespace grouppost::test_support {

struct TerminalSize {
  unsigned short rows = 24;
  unsigned short columns = 80;
};

// Where one of the child's output streams goes.
enum class OutputTarget {
  kCaptured,    // a pipe that Wait() reads
  kFull,        // /dev/full: every write fails with ENOSPC
  kClosedPipe,  // a pipe whose reading end is closed: every write, EPIPE
};

struct ChildSpec {
  std::string program;            // path that is executed
  std::vector<std::string> argv;  // argv[0] included
  // The child's whole environment, "NAME=value" each; nothing is inherited.
  std::vector<std::string> environment;
  // Standard input on a pseudo-terminal of this size; /dev/null without.
  std::optional<TerminalSize> terminal;
  // Signals the child starts with blocked, as a caller may leave them; every
  // other is unblocked.
  std::vector<int> blocked_signals;
  OutputTarget out = OutputTarget::kCaptured;
  OutputTarget err = OutputTarget::kCaptured;
  // After this the child is killed (SIGKILL).
  std::chrono::milliseconds limit = std::chrono::seconds(40);
};

struct ChildResult {
  std::string start_error;  // empty when the child was started
  int exit_status = -1;     // -1 unless it exited normally
  int term_signal = 0;      // the signal that ended it, if one did
  bool killed_at_limit = false;
  std::string out;  // standard output and standard error when captured
  std::string err;
  std::chrono::duration<double> elapsed{0};  // start to exit
};

// A running child with captured output. The destructor kills and reaps a
// child that Wait() has not reaped.
class Child {
 public:
  explicit Child(const ChildSpec& launch);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // -1 when the child could not be started.
  pid_t pid() const { return pid_; }
  // Sends sig to the child while it runs.
  void Signal(int sig) const;
  // Collects both streams until the child exits and its streams close, or
  // until the limit (then the child is killed). Call once. Output is read
  // only here, so a child that writes more than a pipe holds (64 KiB)
  // before Wait() blocks until then.
  ChildResult Wait();

 private:
  // Records why the child was not started and closes every stream.
  void Fail(const std::string& what, int error);

  pid_t pid_ = -1;
  UniqueFd out_;  // what Wait() reads, when captured
  UniqueFd err_;
  UniqueFd terminal_;  // the pseudo-terminal's controlling side
  std::string start_error_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point deadline_;
};

// Starts the child and waits for it.
ChildResult RunChild(const ChildSpec& launch);

}  // namespace grouppost::test_support
