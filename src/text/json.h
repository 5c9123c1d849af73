#pragma once

#include <string>
#include <string_view>

namespace grouppost::text {

// Encodes value as the inside of a JSON string, without quotes; never fails.
// Invalid UTF-8 bytes become \ufffd; "<", ">", "&", U+2028 and U+2029 are
// escaped so the text is safe to embed in HTML and scripts.
std::string EncodeJsonString(std::string_view value);

}  // namespace grouppost::text
