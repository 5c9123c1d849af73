#include "support/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace grouppost::test_support {
namespace {

Failure SystemFailure(const std::string& what) {
  return Failure{what + ": " + std::strerror(errno)};
}

}  // namespace

Result<BoundSocket> ListenOnLoopback(const std::string& address, int port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    if ((ntohl(v4.s_addr) >> 24) != 127) {
      return Failure{"not a loopback address: " + address};
    }
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr = v4;
    sin.sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&storage, &sin, sizeof sin);
    length = sizeof sin;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    if (!IN6_IS_ADDR_LOOPBACK(&v6)) {
      return Failure{"not a loopback address: " + address};
    }
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_addr = v6;
    sin6.sin6_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&storage, &sin6, sizeof sin6);
    length = sizeof sin6;
  } else {
    return Failure{"not an IP address: " + address};
  }

  const int fd =
      socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return SystemFailure("socket");
  const int on = 1;
  // Lets a test bind a port again right after an earlier server left it in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr* as_address = reinterpret_cast<const sockaddr*>(&storage);
  if (bind(fd, as_address, length) != 0) {
    Failure failure =
        SystemFailure("bind " + address + ":" + std::to_string(port));
    close(fd);
    return failure;
  }
  if (listen(fd, 16) != 0) {
    Failure failure = SystemFailure("listen");
    close(fd);
    return failure;
  }
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) !=
      0) {
    Failure failure = SystemFailure("getsockname");
    close(fd);
    return failure;
  }
  const uint16_t net_port =
      bound.ss_family == AF_INET
          ? reinterpret_cast<const sockaddr_in*>(&bound)->sin_port
          : reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port;
  return BoundSocket{fd, ntohs(net_port)};
}

int AcceptConnection(int listening_fd) {
  while (true) {
    const int fd =
        accept4(listening_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace grouppost::test_support
