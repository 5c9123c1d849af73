#pragma once

#include <string>

#include "result.h"

namespace grouppost::test_support {

struct BoundSocket {
  int fd = -1;   // listening, non-blocking, close-on-exec
  int port = 0;  // the port actually bound
};

// Opens a listening TCP socket on a loopback address ("127.x.y.z" or "::1")
// and port (0: one the system picks). Any other address is refused, so a
// test server can never face the network.
Result<BoundSocket> ListenOnLoopback(const std::string& address, int port);

// Accepts one pending connection as a non-blocking, close-on-exec socket;
// -1 when none is pending or accept fails.
int AcceptConnection(int listening_fd);

}  // namespace grouppost::test_support
