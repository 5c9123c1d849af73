#pragma once

#include <string>
#include <string_view>

namespace grouppost::delivery {

// Encodes value as the inside of a JSON string, without quotes; never fails.
// Invalid UTF-8 bytes become \ufffd; "<", ">", "&", U+2028 and U+2029 are
// escaped so the text is safe to embed in HTML.
std::string EncodeJsonString(std::string_view value);

// The request body: {"group_id":"...","text":"...","type":"text"}.
std::string BuildMessageBody(std::string_view group_id, std::string_view text);

}  // namespace grouppost::delivery
