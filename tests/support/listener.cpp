/*
 * Opens TCP sockets for tests on loopback addresses only. An address is parsed and checked before
 * a socket is made for it, then bound, and the port is read back from the system; listening is a
 * separate step on top of binding. Failures to bind or listen come back as a Failure with a
 * message, while connecting and accepting report them as an invalid UniqueFd.
 */
#include "support/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace grouppost::test_support {
namespace {

Failure SystemFailure(const std::string& what) {
  // Reads errno, so it must run before another call can overwrite it.
  return Failure{what + ": " + std::strerror(errno)};
}

// Room for an IPv4 or IPv6 address, with the length that bind and connect need for the one stored.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

template <typename Address>
SocketAddress Stored(const Address& address) {
  SocketAddress result;
  std::memcpy(&result.storage, &address, sizeof address);
  result.length = sizeof address;
  return result;
}

// address and port as a socket address, when address is a loopback one.
Result<SocketAddress> LoopbackAddress(const std::string& address, int port) {
  // The cast keeps the low 16 bits, so port must be 0 to 65535: 65536 would turn into 0, any free
  // port.
  const auto net_port = htons(static_cast<uint16_t>(port));
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = net_port;
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = net_port;
  if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
    if ((ntohl(v4.sin_addr.s_addr) >> 24) == 127) return Stored(v4);
  } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return Stored(v6);
  } else {
    return Failure{"not an IP address: " + address};
  }
  return Failure{"not a loopback address: " + address};
}

}  // namespace

Result<BoundSocket> BindLoopback(const std::string& address, int port) {
  Result<SocketAddress> wanted = LoopbackAddress(address, port);
  if (!wanted.ok()) return wanted.failure();
  SocketAddress& socket_address = wanted.value();

  UniqueFd fd(socket(socket_address.storage.ss_family,
                     SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return SystemFailure("socket");
  const int on = 1;
  // Lets a test bind a port again right after an earlier server left it in
  // TIME_WAIT.
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd.get(), socket_address.get(), socket_address.length) != 0) {
    return SystemFailure("bind " + address + ":" + std::to_string(port));
  }
  SocketAddress bound;
  // getsockname reads the length as the room available and overwrites it with the size used.
  bound.length = sizeof bound.storage;
  if (getsockname(fd.get(), bound.get(), &bound.length) != 0) {
    return SystemFailure("getsockname");
  }
  // Taken from the bound address and not from port, which may have been 0.
  const uint16_t net_port =
      bound.storage.ss_family == AF_INET
          ? reinterpret_cast<const sockaddr_in*>(&bound.storage)->sin_port
          : reinterpret_cast<const sockaddr_in6*>(&bound.storage)->sin6_port;
  return BoundSocket{std::move(fd), ntohs(net_port)};
}

Result<BoundSocket> ListenOnLoopback(const std::string& address, int port) {
  Result<BoundSocket> bound = BindLoopback(address, port);
  if (!bound.ok()) return bound;
  if (listen(bound.value().fd.get(), 16) != 0) {
    return SystemFailure("listen");
  }
  return bound;
}

UniqueFd ConnectToLoopback(int port) {
  Result<SocketAddress> address = LoopbackAddress("127.0.0.1", port);
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The order matters: the address and the descriptor are checked before connect uses them.
  if (!address.ok() || !fd.valid() ||
      connect(fd.get(), address.value().get(), address.value().length) != 0) {
    return UniqueFd();
  }
  return fd;
}

UniqueFd AcceptConnection(int listening_fd) {
  while (true) {
    const int fd =
        accept4(listening_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Only a signal's interruption is retried. Another error, such as EAGAIN when nothing is
    // pending, leaves fd at -1.
    if (fd >= 0 || errno != EINTR) return UniqueFd(fd);
  }
}

}  // namespace grouppost::test_support
