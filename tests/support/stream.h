#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "support/fd.h"
#include "support/trigger.h"

namespace grouppost::test_support {

// One accepted connection, plain or TLS. Every call is bounded by its
// deadline and by the server's stop trigger; the stream owns its socket.
class Stream {
 public:
  virtual ~Stream() = default;
  // Reads up to size bytes: the count, 0 at the peer's end of stream, -1 on
  // an error, a stop or the deadline.
  virtual ssize_t Read(char* data, std::size_t size,
                       Clock::time_point deadline) = 0;
  // Writes all of data; false on an error, a stop or the deadline.
  virtual bool Write(std::string_view data, Clock::time_point deadline) = 0;
  // The socket, which the stream still owns.
  virtual int fd() const = 0;
};

// Wraps an accepted, non-blocking socket.
std::unique_ptr<Stream> MakePlainStream(UniqueFd fd, const Trigger& stop);

}  // namespace grouppost::test_support
