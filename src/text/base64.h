#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace grouppost::text {

// Appends the bytes that encoded, standard base64 (RFC 4648, "+/"), stands
// for to out. encoded holds only the alphabet and at most two '=' at its
// end, and its length is a multiple of four; false (out then holds bytes
// of no meaning after what it held) for anything else: no whitespace, no
// line breaks. The unused
// bits of the last group are ignored, as decoders commonly do.
bool AppendBase64Decoded(std::string_view encoded, std::string* out);

}  // namespace grouppost::text
