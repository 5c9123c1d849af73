#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace grouppost::test_support {

// One request as the server received it.
struct RecordedRequest {
  std::size_t listener = 0;    // index of the listener that accepted it
  std::size_t connection = 0;  // the connection's number, 0 for the first
  // Head and body, exactly as received; from a kHangUpInHandshake listener,
  // the client's first TLS record.
  std::string bytes;

  std::string_view head() const;  // up to and including the blank line
  std::string_view body() const;
  std::string_view method() const;
  std::string_view target() const;  // the request line's second word
  // The first field called name (any case); nullopt when absent.
  std::optional<std::string> header(std::string_view name) const;
};

// Every request a server received, in arrival order, and how many of them
// have been answered; filled by the connection threads, read by the test.
class Recording {
 public:
  // Appends the request and returns its index (0 for the first), which picks
  // its step in the script.
  std::size_t Add(RecordedRequest request);
  void CountAnswer();

  // True once count requests have arrived (resp. been answered); false when
  // timeout passes first.
  bool WaitForRequests(std::size_t count,
                       std::chrono::milliseconds timeout) const;
  bool WaitForAnswers(std::size_t count,
                      std::chrono::milliseconds timeout) const;

  std::vector<RecordedRequest> requests() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  std::size_t answers_ = 0;
};

}  // namespace grouppost::test_support
