/*
 * Checks, walks and writes UTF-8. The length check judges the front of a text by its lead byte and
 * then by the bytes after it. The walker builds on it and turns a length of 0 into an invalid
 * piece of one byte, so that a loop over non-empty text moves forward at each step. The encoder
 * goes the other way and does not check its input.
 */
#include "text/utf8.h"

namespace grouppost::text {
namespace {

bool InRange(char c, unsigned char low, unsigned char high) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= low && byte <= high;
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;

  // The range allowed for the second byte depends on the lead byte: that is
  // where overlong forms, surrogates and code points above U+10FFFF are
  // excluded. Every later byte is a plain continuation byte.
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    // E0 80 to E0 9F would spell code points below U+0800, which fit in two bytes.
    second_low = 0xA0;
  } else if (lead == 0xED) {
    length = 3;
    // ED A0 would begin U+D800, the first surrogate.
    second_high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4;
    second_low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4;
    // F4 90 would begin U+110000.
    second_high = 0x8F;
  } else {
    // A stray continuation byte (80 to BF), C0 and C1, which could only start overlong forms, or
    // F5 and above.
    return 0;
  }

  // Must come before the reads below, which index up to length - 1.
  if (text.size() < length) return 0;
  if (!InRange(text[1], second_low, second_high)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!InRange(text[i], 0x80, 0xBF)) return 0;
  }
  return length;
}

Utf8Piece ConsumeUtf8Piece(std::string_view* rest) {
  const std::size_t length = Utf8SequenceLength(*rest);
  const Utf8Piece piece{rest->substr(0, length == 0 ? 1 : length), length != 0};
  rest->remove_prefix(piece.bytes.size());
  return piece;
}

void AppendUtf8(std::uint32_t code_point, std::string* out) {
  const auto byte = [](std::uint32_t bits) { return static_cast<char>(bits); };
  if (code_point < 0x80) {
    out->push_back(byte(code_point));
  } else if (code_point < 0x800) {
    // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
    out->push_back(byte(0xC0 | code_point >> 6));
    out->push_back(byte(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(byte(0xE0 | code_point >> 12));
    out->push_back(byte(0x80 | (code_point >> 6 & 0x3F)));
    out->push_back(byte(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(byte(0xF0 | code_point >> 18));
    out->push_back(byte(0x80 | (code_point >> 12 & 0x3F)));
    out->push_back(byte(0x80 | (code_point >> 6 & 0x3F)));
    out->push_back(byte(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace grouppost::text
