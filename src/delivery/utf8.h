#pragma once

#include <cstddef>
#include <string_view>

namespace grouppost::delivery {

// Returns the length (1 to 4) of the well-formed UTF-8 sequence at the start
// of text, or 0 when text is empty or does not start with one. Overlong
// forms, surrogates (U+D800 to U+DFFF), code points above U+10FFFF and
// truncated sequences are not well formed. Callers that meet a 0 treat that
// one byte as invalid and look again at the next, so each byte of a
// truncated sequence counts as invalid on its own.
std::size_t Utf8SequenceLength(std::string_view text);

}  // namespace grouppost::delivery
