/*
 * Cuts a connection's byte stream into whole requests. The caller's buffer grows chunk by chunk
 * until it holds a blank line and then until it holds the body, and whatever lies beyond stays at
 * its front. One buffer must therefore serve one connection from start to end.
 */
#include "support/request_reader.h"

#include <charconv>

#include "support/http_head.h"

namespace grouppost::test_support {
namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;

bool ReadMore(Stream& stream, std::string* pending,
              Clock::time_point deadline) {
  char chunk[16 * 1024];
  const ssize_t got = stream.Read(chunk, sizeof chunk, deadline);
  if (got <= 0) return false;
  pending->append(chunk, static_cast<std::size_t>(got));
  return true;
}

}  // namespace

std::optional<std::string> ReadRequest(Stream& stream, std::string* pending,
                                       Clock::time_point deadline) {
  std::size_t head_end = pending->find("\r\n\r\n");
  while (head_end == std::string::npos) {
    // Checked only before another read, so the buffer can pass the limit by up to one 16 KiB chunk
    // before the request is refused.
    if (pending->size() > kMaxHead) return std::nullopt;
    if (!ReadMore(stream, pending, deadline)) return std::nullopt;
    head_end = pending->find("\r\n\r\n");
  }
  head_end += 4;

  std::size_t body_length = 0;
  if (const std::optional<std::string> length = FindHeader(
          std::string_view(*pending).substr(0, head_end), "Content-Length")) {
    const char* end = length->data() + length->size();
    const auto [stop, error] =
        std::from_chars(length->data(), end, body_length);
    // The whole value must be a number: "5x" stops short of the end, an empty value fails to
    // parse, and one above 16 MiB is refused before any of the body is awaited.
    if (error != std::errc() || stop != end || body_length > kMaxBody) {
      return std::nullopt;
    }
  }
  while (pending->size() < head_end + body_length) {
    if (!ReadMore(stream, pending, deadline)) return std::nullopt;
  }
  std::string request = pending->substr(0, head_end + body_length);
  pending->erase(0, head_end + body_length);
  return request;
}

}  // namespace grouppost::test_support
