#include "text/json.h"

#include <cstdint>

#include "text/hex.h"
#include "text/utf8.h"

namespace grouppost::text {
namespace {

void AppendUnicodeEscape(std::uint32_t code, std::string* out) {
  out->append("\\u");
  AppendHex(code, 4, HexCase::kLower, out);
}

}  // namespace

std::string EncodeJsonString(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    const auto byte = static_cast<unsigned char>(value[i]);
    if (byte >= 0x80) {
      const std::size_t length = Utf8SequenceLength(value.substr(i));
      if (length == 0) {
        AppendUnicodeEscape(0xFFFD, &out);
        ++i;
        continue;
      }
      // U+2028 and U+2029 end a line in JavaScript; escaped, the text can be
      // embedded in a script.
      const std::string_view sequence = value.substr(i, length);
      if (sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9") {
        AppendUnicodeEscape(sequence == "\xE2\x80\xA8" ? 0x2028 : 0x2029, &out);
      } else {
        out.append(sequence);
      }
      i += length;
      continue;
    }
    switch (byte) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      // Escaped so that the text is safe to embed in HTML.
      case '<':
      case '>':
      case '&':
        AppendUnicodeEscape(byte, &out);
        break;
      default:
        if (byte < 0x20) {
          AppendUnicodeEscape(byte, &out);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
    ++i;
  }
  return out;
}

}  // namespace grouppost::text
