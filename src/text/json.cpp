#include "text/json.h"

#include <cstdint>
#include <optional>

#include "text/escape.h"
#include "text/hex.h"
#include "text/utf8.h"

namespace grouppost::text {
namespace {

// U+2028 and U+2029 end a line in JavaScript; escaped, the text can be
// embedded in a script.
constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
// Escaped so that the text is safe to embed in HTML.
constexpr std::string_view kMarkup = "<>&";

void AppendUnicodeEscape(std::uint32_t code, std::string* out) {
  out->append("\\u");
  AppendHex(code, 4, HexCase::kLower, out);
}

void AppendAsciiByte(char c, std::string* out) {
  const auto byte = static_cast<unsigned char>(c);
  if (const std::optional<char> letter =
          ShortEscapeLetter(c, kJsonEscapeLetters)) {
    out->push_back('\\');
    out->push_back(*letter);
  } else if (byte < 0x20 || kMarkup.find(c) != std::string_view::npos) {
    AppendUnicodeEscape(byte, out);
  } else {
    out->push_back(c);  // DEL included: JSON allows it raw
  }
}

}  // namespace

std::string EncodeJsonString(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  while (!value.empty()) {
    const Utf8Piece piece = ConsumeUtf8Piece(&value);
    if (!piece.valid) {
      AppendUnicodeEscape(0xFFFD, &out);
    } else if (piece.bytes.size() == 1) {
      AppendAsciiByte(piece.bytes[0], &out);
    } else if (piece.bytes == kLineSeparator) {
      AppendUnicodeEscape(0x2028, &out);
    } else if (piece.bytes == kParagraphSeparator) {
      AppendUnicodeEscape(0x2029, &out);
    } else {
      out.append(piece.bytes);
    }
  }
  return out;
}

}  // namespace grouppost::text
