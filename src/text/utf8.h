#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace grouppost::text {

// Returns the length (1 to 4) of the well-formed UTF-8 sequence at the start
// of text, or 0 when text is empty or does not start with one. Overlong
// forms, surrogates (U+D800 to U+DFFF), code points above U+10FFFF and
// truncated sequences are not well formed. Callers that meet a 0 treat that
// one byte as invalid and look again at the next, so each byte of a
// truncated sequence counts as invalid on its own.
std::size_t Utf8SequenceLength(std::string_view text);

// Appends code_point encoded as UTF-8. The caller has checked that it is a
// character: at most U+10FFFF and not a surrogate.
void AppendUtf8(std::uint32_t code_point, std::string* out);

}  // namespace grouppost::text
