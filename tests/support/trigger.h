#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <initializer_list>

namespace grouppost::test_support {

using Clock = std::chrono::steady_clock;

// A one-shot event that poll() can wait on beside sockets: once fired it
// stays fired. Firing is safe from any thread.
class Trigger {
 public:
  Trigger();
  ~Trigger();
  Trigger(const Trigger&) = delete;
  Trigger& operator=(const Trigger&) = delete;

  void Fire();
  bool fired() const { return fired_.load(); }
  // Readable once fired; -1 when no pipe could be made (then only the
  // deadlines below end a wait).
  int fd() const { return read_fd_; }

 private:
  std::atomic<bool> fired_{false};
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// Sleeps until one of triggers fires or deadline passes; true when a trigger
// fired.
bool WaitForAny(std::initializer_list<const Trigger*> triggers,
                Clock::time_point deadline);

enum class Readiness { kReady, kStopped, kTimedOut, kFailed };

// Waits until fd has one of events (POLLIN, POLLOUT), stop fires, or
// deadline passes.
Readiness WaitForFd(int fd, short events, const Trigger& stop,
                    Clock::time_point deadline);

}  // namespace grouppost::test_support
