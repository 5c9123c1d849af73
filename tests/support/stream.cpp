/*
 * Implements a connection over a bare socket. Read and Write try the socket first and wait only
 * when it would block, so the stop and the deadline bound the waiting, and bytes already there are
 * still read after either. The socket must be non-blocking, or recv and send could outlast both.
 */
#include "support/stream.h"

#include <sys/socket.h>

#include <cerrno>
#include <utility>

namespace grouppost::test_support {
namespace {

class PlainStream final : public Stream {
 public:
  PlainStream(UniqueFd fd, const Trigger& stop)
      : fd_(std::move(fd)), stop_(stop) {}

  ssize_t Read(char* data, std::size_t size,
               Clock::time_point deadline) override {
    while (true) {
      const ssize_t got = recv(fd_.get(), data, size, 0);
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (WaitForFd(fd_.get(), POLLIN, stop_, deadline) != Readiness::kReady) {
        return -1;
      }
    }
  }

  bool Write(std::string_view data, Clock::time_point deadline) override {
    while (!data.empty()) {
      // MSG_NOSIGNAL: a client that has gone away is no reason to die.
      const ssize_t sent =
          send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        // send may take only part of the data; the rest goes in the next round.
        data.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (WaitForFd(fd_.get(), POLLOUT, stop_, deadline) != Readiness::kReady) {
        return false;
      }
    }
    return true;
  }

  int fd() const override { return fd_.get(); }

 private:
  UniqueFd fd_;
  // Held by reference, so the trigger must outlive the stream.
  const Trigger& stop_;
};

}  // namespace

std::unique_ptr<Stream> MakePlainStream(UniqueFd fd, const Trigger& stop) {
  return std::make_unique<PlainStream>(std::move(fd), stop);
}

}  // namespace grouppost::test_support
