#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace grouppost::text {

// The value of one hex digit, either case; nullopt for any other byte.
inline std::optional<std::uint32_t> HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
  return std::nullopt;
}

inline bool IsHexDigit(char c) { return HexDigitValue(c).has_value(); }

enum class HexCase { kLower, kUpper };

// Appends the low digits * 4 bits of value as that many hex digits, the
// most significant first: JSON and message escapes use lower case, percent
// escapes in URLs upper case.
inline void AppendHex(std::uint32_t value, int digits, HexCase letter_case,
                      std::string* out) {
  const char* alphabet =
      letter_case == HexCase::kLower ? "0123456789abcdef" : "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out->push_back(alphabet[(value >> shift) & 0xFU]);
  }
}

}  // namespace grouppost::text
