/*
 * Classifies single URL bytes and turns port text into a number, EffectivePort relying on
 * PortNumber's digit and range checks before it falls back on the scheme.
 */
#include "delivery/url/url.h"

#include <algorithm>
#include <string>

#include "text/ascii.h"
#include "text/quote.h"

namespace grouppost::delivery::url {

bool IsUnreserved(char c) {
  return text::IsAsciiLetter(c) || text::IsAsciiDigit(c) || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

Result<int> PortNumber(std::string_view port) {
  const std::string shown = "port " + text::QuoteForMessage(port);
  if (port.empty() ||
      !std::all_of(port.begin(), port.end(), text::IsAsciiDigit)) {
    return Failure{shown + " is not a number"};
  }
  int value = 0;
  for (const char c : port) {
    value = value * 10 + (c - '0');
    // Tested after each digit, value never passes 655359, so a long port cannot overflow int;
    // leading zeros pass ("0080" gives 80).
    if (value > 65535) return Failure{shown + " is out of range"};
  }
  return value;
}

int EffectivePort(const Url& url) {
  if (!url.port.empty()) {
    const Result<int> number = PortNumber(url.port);
    // A port that PortNumber refuses gives 0, not the scheme's default.
    return number.ok() ? number.value() : 0;
  }
  if (url.scheme == "http") return 80;
  if (url.scheme == "https") return 443;
  return 0;
}

}  // namespace grouppost::delivery::url
