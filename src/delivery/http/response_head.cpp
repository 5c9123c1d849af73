/*
 * Turns a response's header lines into a status code and a redirect target. AddLine waits for a
 * status line, then reads fields up to an empty line, where the status decides whether that head
 * is the answer or the wait starts again. The parsing functions keep no state; what must last
 * between calls is held in ResponseHead.
 */
#include "delivery/http/response_head.h"

#include "text/ascii.h"

namespace grouppost::delivery::http {
namespace {

std::string_view StripLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<int> ParseStatusLine(std::string_view line) {
  line = StripLineEnd(line);
  constexpr std::string_view kPrefix = "HTTP/";
  if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  line.remove_prefix(kPrefix.size());
  // The version: one digit, optionally "." and one more.
  if (line.empty() || !text::IsAsciiDigit(line[0])) return std::nullopt;
  line.remove_prefix(1);
  if (!line.empty() && line[0] == '.') {
    if (line.size() < 2 || !text::IsAsciiDigit(line[1])) return std::nullopt;
    line.remove_prefix(2);
  }
  // "HTTP/2 200" leaves " 200" here, exactly the four characters that the digit checks below
  // index.
  if (line.size() < 4 || line[0] != ' ') return std::nullopt;
  if (!text::IsAsciiDigit(line[1]) || !text::IsAsciiDigit(line[2]) ||
      !text::IsAsciiDigit(line[3])) {
    return std::nullopt;
  }
  if (line.size() > 4 && line[4] != ' ') return std::nullopt;
  return (line[1] - '0') * 100 + (line[2] - '0') * 10 + (line[3] - '0');
}

std::optional<std::string_view> HeaderValue(std::string_view line,
                                            std::string_view name) {
  line = StripLineEnd(line);
  // The size check makes the index valid. "Location:" passes and yields an empty value, while
  // "Location : /a" is no match.
  if (line.size() <= name.size() || line[name.size()] != ':') {
    return std::nullopt;
  }
  if (!text::EqualIgnoringAsciiCase(line.substr(0, name.size()), name)) {
    return std::nullopt;
  }
  std::string_view value = line.substr(name.size() + 1);
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
  return value;
}

bool ResponseHead::AddLine(std::string_view line) {
  if (complete_) return true;
  if (!in_head_) {
    // libcurl hands over the status line first; anything else before it is
    // not part of a head we can judge.
    if (std::optional<int> status = ParseStatusLine(line)) {
      status_ = *status;
      in_head_ = true;
      // A Location from an interim head, such as a 103, must not pass for the final one's.
      location_.reset();
    }
    return false;
  }
  if (StripLineEnd(line).empty()) {
    in_head_ = false;
    complete_ = status_ >= 200;
    return complete_;
  }
  // An empty first Location counts as set, so a later one cannot replace it.
  if (!location_) {
    if (std::optional<std::string_view> value = HeaderValue(line, "Location")) {
      location_ = std::string(*value);
    }
  }
  return false;
}

}  // namespace grouppost::delivery::http
