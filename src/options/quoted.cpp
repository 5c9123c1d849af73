#include "options/quoted.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace grouppost::options {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::optional<std::uint32_t> HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
  return std::nullopt;
}

// Reads count hex digits from the front of *rest and advances past them.
std::optional<std::uint32_t> ConsumeHex(std::string_view* rest,
                                        std::size_t count) {
  if (rest->size() < count) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::uint32_t> digit = HexDigit((*rest)[i]);
    if (!digit) return std::nullopt;
    value = value << 4 | *digit;
  }
  rest->remove_prefix(count);
  return value;
}

void AppendUtf8(std::uint32_t scalar, std::string* out) {
  const auto byte = [](std::uint32_t bits) { return static_cast<char>(bits); };
  if (scalar < 0x80) {
    out->push_back(byte(scalar));
  } else if (scalar < 0x800) {
    out->push_back(byte(0xC0 | scalar >> 6));
    out->push_back(byte(0x80 | (scalar & 0x3F)));
  } else if (scalar < 0x10000) {
    out->push_back(byte(0xE0 | scalar >> 12));
    out->push_back(byte(0x80 | (scalar >> 6 & 0x3F)));
    out->push_back(byte(0x80 | (scalar & 0x3F)));
  } else {
    out->push_back(byte(0xF0 | scalar >> 18));
    out->push_back(byte(0x80 | (scalar >> 12 & 0x3F)));
    out->push_back(byte(0x80 | (scalar >> 6 & 0x3F)));
    out->push_back(byte(0x80 | (scalar & 0x3F)));
  }
}

// Length of the valid UTF-8 sequence at the front of text, or 0 when its
// first byte starts none. Overlong forms, surrogates and values above
// 10FFFF are not valid.
std::size_t ValidSequenceLength(std::string_view text) {
  const auto at = [text](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80;   // bounds of the second byte, which rule out
  unsigned char high = 0xBF;  // overlong forms, surrogates and > 10FFFF
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

// Resolves the escape after a backslash at the front of *rest, appending
// its bytes to out; false when the escape is malformed.
bool ConsumeEscape(std::string_view* rest, std::string* out) {
  if (rest->empty()) return false;
  const char kind = rest->front();
  rest->remove_prefix(1);
  switch (kind) {
    case 'a':
      out->push_back('\a');
      return true;
    case 'b':
      out->push_back('\b');
      return true;
    case 'f':
      out->push_back('\f');
      return true;
    case 'n':
      out->push_back('\n');
      return true;
    case 'r':
      out->push_back('\r');
      return true;
    case 't':
      out->push_back('\t');
      return true;
    case 'v':
      out->push_back('\v');
      return true;
    case '\\':
      out->push_back('\\');
      return true;
    case '"':
      out->push_back('"');
      return true;
    case 'x': {
      const std::optional<std::uint32_t> value = ConsumeHex(rest, 2);
      if (!value) return false;
      out->push_back(static_cast<char>(*value));  // a raw byte, never U+FFFD
      return true;
    }
    case 'u':
    case 'U': {
      const std::optional<std::uint32_t> scalar =
          ConsumeHex(rest, kind == 'u' ? 4 : 8);
      if (!scalar || *scalar > 0x10FFFF ||
          (*scalar >= 0xD800 && *scalar <= 0xDFFF)) {
        return false;
      }
      AppendUtf8(*scalar, out);
      return true;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      std::uint32_t value = static_cast<std::uint32_t>(kind - '0');
      if (rest->size() < 2) return false;
      for (int i = 0; i < 2; ++i) {
        const char digit = rest->front();
        if (digit < '0' || digit > '7') return false;
        value = value << 3 | static_cast<std::uint32_t>(digit - '0');
        rest->remove_prefix(1);
      }
      if (value > 0xFF) return false;
      out->push_back(static_cast<char>(value));
      return true;
    }
    default:
      return false;  // \' and every escape not listed above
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
    const std::size_t length = ValidSequenceLength(rest);
    if (length == 0) {
      out.append(kReplacement);
      rest.remove_prefix(1);
    } else {
      out.append(rest.substr(0, length));
      rest.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace grouppost::options
