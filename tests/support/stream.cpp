#include "support/stream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace grouppost::test_support {
namespace {

class PlainStream final : public Stream {
 public:
  PlainStream(int fd, const Trigger& stop) : fd_(fd), stop_(stop) {}
  ~PlainStream() override { close(fd_); }
  PlainStream(const PlainStream&) = delete;
  PlainStream& operator=(const PlainStream&) = delete;

  ssize_t Read(char* data, std::size_t size,
               Clock::time_point deadline) override {
    while (true) {
      const ssize_t got = recv(fd_, data, size, 0);
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (WaitForFd(fd_, POLLIN, stop_, deadline) != Readiness::kReady) {
        return -1;
      }
    }
  }

  bool Write(std::string_view data, Clock::time_point deadline) override {
    while (!data.empty()) {
      // MSG_NOSIGNAL: a client that has gone away is no reason to die.
      const ssize_t sent = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        data.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (WaitForFd(fd_, POLLOUT, stop_, deadline) != Readiness::kReady) {
        return false;
      }
    }
    return true;
  }

  int fd() const override { return fd_; }

 private:
  int fd_;
  const Trigger& stop_;
};

}  // namespace

std::unique_ptr<Stream> MakePlainStream(int fd, const Trigger& stop) {
  return std::make_unique<PlainStream>(fd, stop);
}

}  // namespace grouppost::test_support
