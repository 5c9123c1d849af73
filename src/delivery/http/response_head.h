#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace grouppost::delivery::http {

// Parses an HTTP status line ("HTTP/1.1 200 OK", "HTTP/2 200") and returns
// its status code; nullopt when the line is not a status line.
std::optional<int> ParseStatusLine(std::string_view line);

// Returns the value of a header line when its name is name (matched without
// case), trimmed of spaces and tabs; nullopt for any other line.
std::optional<std::string_view> HeaderValue(std::string_view line,
                                            std::string_view name);

// Collects the head of the final response from header lines as the HTTP
// client hands them over, one line at a time, line ends included. Interim
// (1xx) heads are passed over.
class ResponseHead {
 public:
  // Takes the next line; returns true once the final head is complete, that
  // is at the empty line that ends a head whose status is 200 or more.
  bool AddLine(std::string_view line);

  bool complete() const { return complete_; }
  int status() const { return status_; }
  // The first Location header of the final head.
  const std::optional<std::string>& location() const { return location_; }

 private:
  bool complete_ = false;
  bool in_head_ = false;
  int status_ = 0;
  std::optional<std::string> location_;
};

}  // namespace grouppost::delivery::http
