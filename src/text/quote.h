#pragma once

#include <string>
#include <string_view>

namespace grouppost::text {

// Returns text in double quotes for a one-line message: '"' and '\' get a
// backslash; \a \b \f \n \r \t \v stand for those bytes; any other byte below
// 0x20, 0x7F and every byte not part of valid UTF-8 become \xHH (lower case).
std::string QuoteForMessage(std::string_view text);

}  // namespace grouppost::text
