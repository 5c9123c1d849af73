#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// What the fuzz targets share: how a broken property is reported, and a
// UTF-8 check of their own, so that the code under test is not its own judge.
namespace grouppost::fuzz {

// The largest input a target looks at; longer inputs are cut to it.
inline constexpr std::size_t kMaxInput = 64 * 1024;

inline std::string_view InputView(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data),
          size < kMaxInput ? size : kMaxInput};
}

// Prints what was wrong and aborts, which libFuzzer reports as a crash and
// keeps the input.
[[noreturn]] inline void Broken(std::string_view what) {
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

inline void Check(bool holds, std::string_view what) {
  if (!holds) Broken(what);
}

// Decodes the well-formed UTF-8 sequence at text[i], advancing i past it;
// returns -1 without moving i when none starts there. Overlong forms,
// surrogates and code points above U+10FFFF are not well formed.
inline std::int32_t DecodeUtf8At(std::string_view text, std::size_t* i) {
  const auto byte = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[k]));
  };
  const std::uint32_t lead = byte(*i);
  std::size_t length = 0;
  std::uint32_t code = 0;
  std::uint32_t smallest = 0;
  if (lead < 0x80) {
    ++*i;
    return static_cast<std::int32_t>(lead);
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, smallest = 0x10000;
  } else {
    return -1;
  }
  if (*i + length > text.size()) return -1;
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint32_t next = byte(*i + k);
    if ((next & 0xC0) != 0x80) return -1;
    code = code << 6 | (next & 0x3F);
  }
  if (code < smallest || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    return -1;
  }
  *i += length;
  return static_cast<std::int32_t>(code);
}

inline bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (DecodeUtf8At(text, &i) < 0) return false;
  }
  return true;
}

// A message the user reads: one line of valid UTF-8.
inline void CheckMessage(std::string_view message) {
  Check(message.find('\n') == std::string_view::npos, "a message of two lines");
  Check(IsValidUtf8(message), "a message in invalid UTF-8");
}

}  // namespace grouppost::fuzz
