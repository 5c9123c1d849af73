#pragma once

#include <optional>
#include <string>

#include "support/stream.h"

namespace grouppost::test_support {

// Reads one HTTP/1.1 request from stream: the head up to its blank line and
// then as many body bytes as its Content-Length names (none without one).
// Returns the request's exact bytes. Bytes read past the request stay in
// *pending for the next call on the same connection. Nullopt when the
// connection ends, fails, stops or passes the deadline first, or when the
// head grows past 64 KiB.
std::optional<std::string> ReadRequest(Stream& stream, std::string* pending,
                                       Clock::time_point deadline);

}  // namespace grouppost::test_support
