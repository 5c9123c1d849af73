#pragma once

#include <optional>
#include <string_view>

namespace grouppost::text {

// The one-letter backslash escapes of C string literals, each with the byte
// it stands for. The message quoting writes them, the decoder of quoted
// values reads them, and the JSON encoder writes the few it needs.
struct ShortEscape {
  char letter;
  char byte;
};

inline constexpr ShortEscape kShortEscapes[] = {
    {'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'}, {'r', '\r'},
    {'t', '\t'}, {'v', '\v'}, {'\\', '\\'}, {'"', '"'},
};

// Letter sets for ShortEscapeLetter. JSON knows \b and \f as well, but the
// request body has always carried 0x08 and 0x0C as \u escapes; writing the
// short forms would change its bytes.
inline constexpr std::string_view kCEscapeLetters = "abfnrtv\\\"";
inline constexpr std::string_view kJsonEscapeLetters = "nrt\\\"";

// The letter of the escape for byte among those named in letters; nullopt
// when none of them stands for it.
constexpr std::optional<char> ShortEscapeLetter(char byte,
                                                std::string_view letters) {
  for (const ShortEscape& escape : kShortEscapes) {
    if (escape.byte == byte && letters.find(escape.letter) != letters.npos) {
      return escape.letter;
    }
  }
  return std::nullopt;
}

// The byte that the escape with this letter stands for; nullopt when the
// letter names no short escape.
constexpr std::optional<char> ShortEscapeByte(char letter) {
  for (const ShortEscape& escape : kShortEscapes) {
    if (escape.letter == letter) return escape.byte;
  }
  return std::nullopt;
}

}  // namespace grouppost::text
