/*
 * Picks the first line and single header fields out of an HTTP message head by searching for CRLF,
 * without checking that the head is well formed.
 */
#include "support/http_head.h"

#include "text/ascii.h"

namespace grouppost::test_support {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::string_view FirstLine(std::string_view head) {
  // Without a CRLF, find gives npos and the whole head is returned.
  return head.substr(0, head.find("\r\n"));
}

std::optional<std::string> FindHeader(std::string_view head,
                                      std::string_view name) {
  // Starting at the first CRLF skips the request or status line, even if it contains a colon.
  std::size_t line_start = head.find("\r\n");
  while (line_start != std::string_view::npos) {
    line_start += 2;
    const std::size_t line_end = head.find("\r\n", line_start);
    const std::string_view line = head.substr(
        line_start, line_end == std::string_view::npos ? std::string_view::npos
                                                       : line_end - line_start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        text::EqualIgnoringAsciiCase(line.substr(0, colon), name)) {
      return std::string(TrimBlanks(line.substr(colon + 1)));
    }
    // The next pass steps over this CRLF; npos, after an unterminated last line, ends the loop.
    line_start = line_end;
  }
  return std::nullopt;
}

}  // namespace grouppost::test_support
