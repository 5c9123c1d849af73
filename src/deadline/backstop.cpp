#include "deadline/backstop.h"

#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace grouppost::deadline {
namespace {

// Who has the outcome: nobody yet, the backstop, or the run with the
// status it will end with.
enum Claim : int {
  kUnclaimed = -1,
  kBackstop = -2,
  kDelivered = 0,
  kFailed = 1,
};

// The line lives in memory that is never freed, so that a handler firing
// during the exit path still reads it.
const char* backstop_line = nullptr;
std::size_t backstop_line_size = 0;
std::optional<Clock::time_point> run_deadline;
std::atomic<int> claim{kUnclaimed};
static_assert(std::atomic<int>::is_always_lock_free);

void WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(STDOUT_FILENO, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void OnBackstop(int /*signal*/) {
  int expected = kUnclaimed;
  if (claim.compare_exchange_strong(expected, kBackstop)) {
    WriteAll(backstop_line, backstop_line_size);
    _exit(kFailed);
  }
  _exit(expected == kDelivered ? kDelivered : kFailed);
}

timeval ToTimeval(Clock::duration wait) {
  const auto micros = std::max<long long>(
      1, std::chrono::duration_cast<std::chrono::microseconds>(wait).count());
  return timeval{static_cast<time_t>(micros / 1000000),
                 static_cast<suseconds_t>(micros % 1000000)};
}

}  // namespace

void ArmBackstop(const std::string& line, Clock::time_point deadline) {
  if (backstop_line != nullptr) return;
  char* copy = new char[line.size()];
  std::memcpy(copy, line.data(), line.size());
  backstop_line = copy;
  backstop_line_size = line.size();
  run_deadline = deadline;

  struct sigaction action = {};
  action.sa_handler = OnBackstop;
  sigfillset(&action.sa_mask);
  if (sigaction(SIGALRM, &action, nullptr) != 0) return;
  // A mask inherited from the caller would hold the signal back for good;
  // the threads libcurl starts inherit this one.
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  (void)sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);
  // ITIMER_REAL counts on the monotonic clock, as the deadline does.
  itimerval timer = {};
  timer.it_value = ToTimeval(deadline + kBackstopGrace - Clock::now());
  (void)setitimer(ITIMER_REAL, &timer, nullptr);
}

std::optional<Clock::time_point> RunDeadline() { return run_deadline; }

void ClaimOutcome(bool delivered) {
  int expected = kUnclaimed;
  if (claim.compare_exchange_strong(expected,
                                    delivered ? kDelivered : kFailed) ||
      expected != kBackstop) {
    return;
  }
  // Until the handler ends the process: a poll on nothing, which the
  // lock-down's filter allows, as it does not allow pause.
  for (;;) poll(nullptr, 0, -1);
}

}  // namespace grouppost::deadline
