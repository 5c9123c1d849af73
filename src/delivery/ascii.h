#pragma once

#include <cstddef>
#include <string_view>

namespace grouppost::delivery {

// ASCII case folding for protocol words (schemes, host names, header names);
// bytes outside A-Z are left as they are, whatever the locale.
inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a and b are equal once ASCII letters are folded to lower case.
inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace grouppost::delivery
