#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace grouppost::test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Once the child has exited, how long a process it left behind may keep its
// streams open before Wait() stops reading them.
constexpr auto kStreamGrace = std::chrono::seconds(1);

// Appends what fd holds now to *text; closes fd at its end or on an error.
void Drain(UniqueFd* fd, std::string* text) {
  char chunk[4096];
  while (fd->valid()) {
    const ssize_t got = read(fd->get(), chunk, sizeof chunk);
    if (got > 0) {
      text->append(chunk, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      fd->Reset();
    }
  }
}

std::vector<char*> PointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) {
    pointers.push_back(const_cast<char*>(text.c_str()));  // exec's old type
  }
  pointers.push_back(nullptr);
  return pointers;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child's fds 0, 1 and 2; every other fd of ours is close-on-exec.
  void SetStreams(int in, int out, int err) {
    posix_spawn_file_actions_adddup2(&actions_, in, 0);
    posix_spawn_file_actions_adddup2(&actions_, out, 1);
    posix_spawn_file_actions_adddup2(&actions_, err, 2);
  }

  // An ignored signal stays ignored across exec, and the test process
  // ignores SIGPIPE; the child starts with default handling, and with no
  // signal blocked but those the caller asks for.
  void ResetSignals(const std::vector<int>& blocked) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
      sigaddset(&defaults, sig);
    }
    sigset_t mask;
    sigemptyset(&mask);
    for (const int sig : blocked) sigaddset(&mask, sig);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setsigmask(&attributes_, &mask);
    posix_spawnattr_setflags(&attributes_,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Opens the writing end the child gets for target in *child_end, and in
// *captured the end Wait() reads (left closed unless captured); false on a
// failure, with errno set.
bool OpenOutput(OutputTarget target, UniqueFd* child_end, UniqueFd* captured) {
  switch (target) {
    case OutputTarget::kFull:
      *child_end = UniqueFd(open("/dev/full", O_WRONLY | O_CLOEXEC));
      return child_end->valid();
    case OutputTarget::kCaptured:
    case OutputTarget::kClosedPipe: {
      int ends[2] = {-1, -1};
      if (pipe2(ends, O_CLOEXEC) != 0) return false;
      *child_end = UniqueFd(ends[1]);
      *captured = UniqueFd(ends[0]);
      if (target == OutputTarget::kClosedPipe) captured->Reset();
      return true;
    }
  }
  return false;
}

// Opens the child's standard input in *child_end: a pseudo-terminal of this
// size, whose controlling side goes to *terminal, or /dev/null without one;
// false on a failure, with errno set.
bool OpenInput(const std::optional<TerminalSize>& size, UniqueFd* child_end,
               UniqueFd* terminal) {
  if (!size) {
    *child_end = UniqueFd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    return child_end->valid();
  }
  winsize window{};
  window.ws_row = size->rows;
  window.ws_col = size->columns;
  int controlling = -1;
  int child = -1;
  if (openpty(&controlling, &child, nullptr, nullptr, &window) != 0) {
    return false;
  }
  *terminal = UniqueFd(controlling);
  *child_end = UniqueFd(child);
  fcntl(controlling, F_SETFD, FD_CLOEXEC);
  fcntl(child, F_SETFD, FD_CLOEXEC);
  return true;
}

}  // namespace

// The child's own ends of its streams are closed in this process when the
// constructor returns, whether or not the child was started.
Child::Child(const ChildSpec& launch) {
  UniqueFd child_in;
  UniqueFd child_out;
  UniqueFd child_err;
  if (!OpenOutput(launch.out, &child_out, &out_) ||
      !OpenOutput(launch.err, &child_err, &err_)) {
    Fail("opening the output streams", errno);
    return;
  }
  if (!OpenInput(launch.terminal, &child_in, &terminal_)) {
    Fail(launch.terminal ? "openpty" : "open /dev/null", errno);
    return;
  }

  SpawnSetup setup;
  setup.SetStreams(child_in.get(), child_out.get(), child_err.get());
  setup.ResetSignals(launch.blocked_signals);
  const std::vector<char*> argv = PointersTo(launch.argv);
  const std::vector<char*> envp = PointersTo(launch.environment);
  started_ = Clock::now();
  deadline_ = started_ + launch.limit;
  const int error = posix_spawn(&pid_, launch.program.c_str(), setup.actions(),
                                setup.attributes(), argv.data(), envp.data());
  if (error != 0) {
    pid_ = -1;
    Fail("posix_spawn " + launch.program, error);
    return;
  }
  for (const UniqueFd* fd : {&out_, &err_}) {
    if (fd->valid()) fcntl(fd->get(), F_SETFL, O_NONBLOCK);
  }
}

void Child::Fail(const std::string& what, int error) {
  start_error_ = what + ": " + std::strerror(error);
  out_.Reset();
  err_.Reset();
  terminal_.Reset();
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void Child::Signal(int sig) const {
  if (pid_ > 0) kill(pid_, sig);
}

ChildResult Child::Wait() {
  ChildResult result;
  if (pid_ <= 0) {
    result.start_error =
        start_error_.empty() ? "already waited for" : start_error_;
    return result;
  }
  int status = 0;
  bool reaped = false;
  Clock::time_point reaped_at;
  while (true) {
    if (!reaped && waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped = true;
      reaped_at = Clock::now();
      result.elapsed = reaped_at - started_;
    }
    if (reaped && !out_.valid() && !err_.valid()) break;
    const Clock::time_point now = Clock::now();
    if (now >= deadline_ && !reaped) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      reaped = true;
      result.killed_at_limit = true;
      result.elapsed = Clock::now() - started_;
      Drain(&out_, &result.out);
      Drain(&err_, &result.err);
      break;
    }
    if (reaped && (now >= deadline_ || now - reaped_at > kStreamGrace)) break;

    pollfd fds[2] = {{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}};
    // An open stream wakes the poll when the child exits and closes it;
    // without one, only the short timeout notices the exit.
    const bool streams_open = out_.valid() || err_.valid();
    poll(fds, 2, streams_open ? 50 : 5);
    Drain(&out_, &result.out);
    Drain(&err_, &result.err);
  }
  pid_ = -1;
  out_.Reset();
  err_.Reset();
  terminal_.Reset();
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}

ChildResult RunChild(const ChildSpec& launch) { return Child(launch).Wait(); }

}  // namespace grouppost::test_support
