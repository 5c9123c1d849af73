#include "delivery/url/url.h"

#include "text/ascii.h"

namespace grouppost::delivery::url {

int EffectivePort(const Url& url) {
  if (!url.port.empty()) {
    int value = 0;
    for (const char c : url.port) {
      if (!text::IsAsciiDigit(c)) return 0;
      value = value * 10 + (c - '0');
      if (value > 65535) return 0;
    }
    return value;
  }
  if (url.scheme == "http") return 80;
  if (url.scheme == "https") return 443;
  return 0;
}

}  // namespace grouppost::delivery::url
