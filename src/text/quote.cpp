/*
 * Turns any bytes into one quoted line. The text is eaten from the front piece by piece, and each
 * piece is copied, given a short escape or written in hex. Invalid bytes come one at a time, so a
 * lone 0xC3 at the end comes out as \xc3.
 */
#include "text/quote.h"

#include <optional>

#include "text/ascii.h"
#include "text/escape.h"
#include "text/hex.h"
#include "text/utf8.h"

namespace grouppost::text {
namespace {

void AppendHexEscape(char c, std::string* out) {
  out->append("\\x");
  AppendHex(static_cast<unsigned char>(c), 2, HexCase::kLower, out);
}

void AppendAsciiByte(char c, std::string* out) {
  // Short escapes are tried first: a line feed is a control byte too and would otherwise come out
  // as \x0a.
  if (const std::optional<char> letter =
          ShortEscapeLetter(c, kCEscapeLetters)) {
    out->push_back('\\');
    out->push_back(*letter);
  } else if (IsAsciiControl(c)) {
    AppendHexEscape(c, out);
  } else {
    out->push_back(c);
  }
}

}  // namespace

std::string QuoteForMessage(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  while (!text.empty()) {
    const Utf8Piece piece = ConsumeUtf8Piece(&text);
    if (!piece.valid) {
      AppendHexEscape(piece.bytes[0], &out);
    } else if (piece.bytes.size() == 1) {
      AppendAsciiByte(piece.bytes[0], &out);
    } else {
      out.append(piece.bytes);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace grouppost::text
