#include "support/trigger.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace grouppost::test_support {
namespace {

// poll() takes milliseconds; rounding up keeps a wait from ending just
// before its deadline and spinning.
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(
      std::clamp<long long>(left.count(), 0, 24 * 60 * 60 * 1000));
}

}  // namespace

Trigger::Trigger() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_fd_ = fds[0];
    write_fd_ = fds[1];
  }
}

Trigger::~Trigger() {
  if (read_fd_ >= 0) close(read_fd_);
  if (write_fd_ >= 0) close(write_fd_);
}

void Trigger::Fire() {
  if (fired_.exchange(true)) return;
  if (write_fd_ >= 0) {
    const char byte = 1;
    // The pipe is empty until now, so one byte always fits.
    [[maybe_unused]] const ssize_t written = write(write_fd_, &byte, 1);
  }
}

bool WaitForAny(std::initializer_list<const Trigger*> triggers,
                Clock::time_point deadline) {
  std::vector<pollfd> fds;
  for (const Trigger* trigger : triggers) {
    fds.push_back({trigger->fd(), POLLIN, 0});
  }
  const auto any_fired = [&] {
    return std::any_of(triggers.begin(), triggers.end(),
                       [](const Trigger* t) { return t->fired(); });
  };
  while (!any_fired()) {
    const int timeout = MillisecondsUntil(deadline);
    if (timeout == 0) return false;
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      return any_fired();
    }
  }
  return true;
}

Readiness WaitForFd(int fd, short events, const Trigger& stop,
                    Clock::time_point deadline) {
  pollfd fds[2] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}};
  while (true) {
    if (stop.fired()) return Readiness::kStopped;
    const int timeout = MillisecondsUntil(deadline);
    const int ready = poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Readiness::kFailed;
    }
    if (stop.fired()) return Readiness::kStopped;
    // An error or hang-up counts as ready: the read or write that follows
    // reports it.
    if (fds[0].revents != 0) return Readiness::kReady;
    if (ready == 0 && timeout == 0) return Readiness::kTimedOut;
  }
}

}  // namespace grouppost::test_support
