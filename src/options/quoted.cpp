#include "options/quoted.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
      text::AppendUtf8(*scalar, out);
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
    const std::size_t length = text::Utf8SequenceLength(rest);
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
