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

// The front of a text as its readers walk it: a well-formed UTF-8 sequence,
// or one byte that starts none.
struct Utf8Piece {
  std::string_view bytes;  // one to four bytes; one when not valid
  bool valid = false;
};

// Takes the next piece off the front of *rest, which must not be empty.
Utf8Piece ConsumeUtf8Piece(std::string_view* rest);

// Appends code_point encoded as UTF-8. The caller has checked that it is a
// character: at most U+10FFFF and not a surrogate.
void AppendUtf8(std::uint32_t code_point, std::string* out);

}  // namespace grouppost::text
