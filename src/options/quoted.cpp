#include "options/quoted.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/escape.h"
#include "text/hex.h"
#include "text/utf8.h"

namespace grouppost::options {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Reads count hex digits from the front of *rest and advances past them.
std::optional<std::uint32_t> ConsumeHex(std::string_view* rest,
                                        std::size_t count) {
  if (rest->size() < count) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::uint32_t> digit = text::HexDigitValue((*rest)[i]);
    if (!digit) return std::nullopt;
    value = value << 4 | *digit;
  }
  rest->remove_prefix(count);
  return value;
}

// The hex digits of \uHHHH (4) or \UHHHHHHHH (8): a character, appended as
// UTF-8. false unless they name one (at most U+10FFFF, not a surrogate).
bool ConsumeCharacter(std::string_view* rest, std::size_t digits,
                      std::string* out) {
  const std::optional<std::uint32_t> scalar = ConsumeHex(rest, digits);
  if (!scalar || *scalar > 0x10FFFF ||
      (*scalar >= 0xD800 && *scalar <= 0xDFFF)) {
    return false;
  }
  text::AppendUtf8(*scalar, out);
  return true;
}

// Three octal digits, the first already taken off as first: a byte, so at
// most 377.
bool ConsumeOctalByte(char first, std::string_view* rest, std::string* out) {
  const auto is_octal = [](char c) { return c >= '0' && c <= '7'; };
  if (!is_octal(first) || rest->size() < 2 || !is_octal((*rest)[0]) ||
      !is_octal((*rest)[1])) {
    return false;
  }
  std::uint32_t value = 0;
  for (const char digit : {first, (*rest)[0], (*rest)[1]}) {
    value = value << 3 | static_cast<std::uint32_t>(digit - '0');
  }
  rest->remove_prefix(2);
  if (value > 0xFF) return false;
  out->push_back(static_cast<char>(value));
  return true;
}

// Resolves the escape after a backslash at the front of *rest, appending
// its bytes to out; false when the escape is malformed.
bool ConsumeEscape(std::string_view* rest, std::string* out) {
  if (rest->empty()) return false;
  const char kind = rest->front();
  rest->remove_prefix(1);
  if (const std::optional<char> byte = text::ShortEscapeByte(kind)) {
    out->push_back(*byte);
    return true;
  }
  switch (kind) {
    case 'x': {
      const std::optional<std::uint32_t> value = ConsumeHex(rest, 2);
      if (!value) return false;
      out->push_back(static_cast<char>(*value));  // a raw byte, never U+FFFD
      return true;
    }
    case 'u':
      return ConsumeCharacter(rest, 4, out);
    case 'U':
      return ConsumeCharacter(rest, 8, out);
    default:  // an octal byte; \' and every other letter fail there
      return ConsumeOctalByte(kind, rest, out);
  }
}

}  // namespace

Result<std::string> UnquoteValue(std::string_view literal) {
  const Failure malformed{"invalid syntax"};
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
    return malformed;
  }
  std::string_view rest = literal.substr(1, literal.size() - 2);
  std::string out;
  out.reserve(rest.size());
  while (!rest.empty()) {
    const char c = rest.front();
    if (c == '"' || c == '\n') return malformed;
    if (c == '\\') {
      rest.remove_prefix(1);
      // An escape that would eat the closing quote ("\") fails here too,
      // since rest ends before that quote.
      if (!ConsumeEscape(&rest, &out)) return malformed;
      continue;
    }
    const text::Utf8Piece piece = text::ConsumeUtf8Piece(&rest);
    out.append(piece.valid ? piece.bytes : kReplacement);
  }
  return out;
}

}  // namespace grouppost::options
