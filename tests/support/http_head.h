#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace grouppost::test_support {

// The value of the first header field called name (compared without regard
// to case) in an HTTP message head, with surrounding blanks removed;
// nullopt when there is none. The head's first line is never a field.
std::optional<std::string> FindHeader(std::string_view head,
                                      std::string_view name);

// The first line of a head, without its CRLF.
std::string_view FirstLine(std::string_view head);

}  // namespace grouppost::test_support
