/*
 * Splits the raw bytes of a recorded request into its parts and keeps a list of such requests that
 * threads can share. Adding a request or counting an answer changes the state under one mutex and
 * wakes the waiters, which check their count again under the same mutex.
 */
#include "support/recording.h"

#include <utility>

#include "support/http_head.h"

namespace grouppost::test_support {

std::string_view RecordedRequest::head() const {
  // The head includes its closing blank line, hence end + 4. Without one, all the bytes are head
  // and the body is empty.
  const std::size_t end = bytes.find("\r\n\r\n");
  return std::string_view(bytes).substr(
      0, end == std::string::npos ? bytes.size() : end + 4);
}

std::string_view RecordedRequest::body() const {
  return std::string_view(bytes).substr(head().size());
}

std::string_view RecordedRequest::method() const {
  const std::string_view line = FirstLine(bytes);
  return line.substr(0, line.find(' '));
}

std::string_view RecordedRequest::target() const {
  std::string_view line = FirstLine(bytes);
  const std::size_t first_space = line.find(' ');
  // "GET /a HTTP/1.1" loses "GET " and is then cut at the next space, leaving "/a".
  if (first_space == std::string_view::npos) return {};
  line.remove_prefix(first_space + 1);
  return line.substr(0, line.find(' '));
}

std::optional<std::string> RecordedRequest::header(
    std::string_view name) const {
  return FindHeader(head(), name);
}

std::size_t Recording::Add(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
  changed_.notify_all();
  // The new request's index, read while the lock still keeps other additions out.
  return requests_.size() - 1;
}

void Recording::CountAnswer() {
  std::lock_guard lock(mutex_);
  ++answers_;
  changed_.notify_all();
}

bool Recording::WaitForRequests(std::size_t count,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Checked before the first wait too, so requests that came earlier count; false means the
  // timeout passed first.
  return changed_.wait_for(lock, timeout,
                           [&] { return requests_.size() >= count; });
}

bool Recording::WaitForAnswers(std::size_t count,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return answers_ >= count; });
}

std::vector<RecordedRequest> Recording::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace grouppost::test_support
