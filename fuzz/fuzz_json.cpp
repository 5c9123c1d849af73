// EncodeJsonString over any bytes: the output in quotes is a valid JSON
// string, holds none of the characters it promises to escape, and decodes
// back to the input with each byte outside valid UTF-8 read as U+FFFD.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "property.h"
#include "text/json.h"

namespace grouppost::fuzz {
namespace {

void AppendCodePoint(std::uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | code >> 6));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | code >> 12));
    out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | code >> 18));
    out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The input as the encoder promises to carry it: valid sequences kept, every
// other byte replaced by U+FFFD on its own.
std::string Expected(std::string_view input) {
  std::string expected;
  std::size_t i = 0;
  while (i < input.size()) {
    const std::int32_t code = DecodeUtf8At(input, &i);
    if (code < 0) {
      AppendCodePoint(0xFFFD, &expected);
      ++i;
    } else {
      AppendCodePoint(static_cast<std::uint32_t>(code), &expected);
    }
  }
  return expected;
}

std::optional<std::uint32_t> Hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char c = text[k];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

// Validates json as one JSON string (quotes included) and returns what it
// stands for; nullopt when it is not one. A lone surrogate escape is refused,
// since it stands for no character.
std::optional<std::string> DecodeJsonString(std::string_view json) {
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') {
    return std::nullopt;
  }
  if (!IsValidUtf8(json)) return std::nullopt;
  const std::string_view inside = json.substr(1, json.size() - 2);
  std::string decoded;
  std::size_t i = 0;
  while (i < inside.size()) {
    const auto byte = static_cast<unsigned char>(inside[i]);
    if (byte == '"' || byte < 0x20) return std::nullopt;
    if (byte != '\\') {
      decoded.push_back(inside[i++]);
      continue;
    }
    if (++i == inside.size()) return std::nullopt;
    const char kind = inside[i++];
    switch (kind) {
      case '"':
        decoded.push_back('"');
        break;
      case '\\':
        decoded.push_back('\\');
        break;
      case '/':
        decoded.push_back('/');
        break;
      case 'b':
        decoded.push_back('\b');
        break;
      case 'f':
        decoded.push_back('\f');
        break;
      case 'n':
        decoded.push_back('\n');
        break;
      case 'r':
        decoded.push_back('\r');
        break;
      case 't':
        decoded.push_back('\t');
        break;
      case 'u': {
        std::optional<std::uint32_t> code = Hex4(inside, i);
        if (!code) return std::nullopt;
        i += 4;
        if (*code >= 0xDC00 && *code <= 0xDFFF) return std::nullopt;
        if (*code >= 0xD800 && *code <= 0xDBFF) {
          if (inside.substr(i, 2) != "\\u") return std::nullopt;
          const std::optional<std::uint32_t> low = Hex4(inside, i + 2);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
          i += 6;
          *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
        }
        AppendCodePoint(*code, &decoded);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return decoded;
}

}  // namespace
}  // namespace grouppost::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using grouppost::fuzz::Check;
  const std::string_view input = grouppost::fuzz::InputView(data, size);
  const std::string encoded = grouppost::text::EncodeJsonString(input);

  const std::optional<std::string> decoded =
      grouppost::fuzz::DecodeJsonString("\"" + encoded + "\"");
  Check(decoded.has_value(), "the encoded text is not a valid JSON string");
  Check(*decoded == grouppost::fuzz::Expected(input),
        "the JSON string does not decode back to the input");
  Check(encoded.find_first_of("<>&") == std::string::npos,
        "\"<\", \">\" or \"&\" stands unescaped");
  Check(encoded.find("\xE2\x80\xA8") == std::string::npos &&
            encoded.find("\xE2\x80\xA9") == std::string::npos,
        "U+2028 or U+2029 stands unescaped");
  return 0;
}
