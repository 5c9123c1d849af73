#pragma once

#include <string>

#include "result.h"
#include "support/fd.h"

namespace grouppost::test_support {

struct BoundSocket {
  UniqueFd fd;   // TCP, non-blocking, close-on-exec
  int port = 0;  // the port actually bound
};

// Binds a TCP socket to a loopback address ("127.x.y.z" or "::1") and port
// (0: one the system picks), without listening: a connection to it is
// refused. Any other address is refused, so a test socket can never face
// the network. Fails with the call that failed and its errno text.
Result<BoundSocket> BindLoopback(const std::string& address, int port);

// BindLoopback, then listening.
Result<BoundSocket> ListenOnLoopback(const std::string& address, int port);

// A blocking connection to 127.0.0.1:port; not valid when it was refused.
UniqueFd ConnectToLoopback(int port);

// Accepts one pending connection as a non-blocking, close-on-exec socket;
// not valid when none is pending or accept fails.
UniqueFd AcceptConnection(int listening_fd);

}  // namespace grouppost::test_support
