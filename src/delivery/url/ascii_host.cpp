#include "delivery/url/ascii_host.h"

#include <idn2.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "text/quote.h"

namespace grouppost::delivery::url {
namespace {

struct Idn2Release {
  void operator()(std::uint8_t* text) const { idn2_free(text); }
};
using Idn2Text = std::unique_ptr<std::uint8_t, Idn2Release>;

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}

// One look-up conversion of host (NUL-terminated UTF-8); libidn2's code.
int LookUp(const std::string& host, int flags, std::string* ascii) {
  std::uint8_t* converted = nullptr;
  const int code = idn2_lookup_u8(
      reinterpret_cast<const std::uint8_t*>(host.c_str()), &converted, flags);
  const Idn2Text owner(converted);
  if (code == IDN2_OK && converted != nullptr) {
    ascii->assign(reinterpret_cast<const char*>(converted));
  }
  return code;
}

}  // namespace

Result<std::string> AsciiHost(const Url& url) {
  if (url.host_is_ipv6 || IsAscii(url.host)) return url.host;
  const std::string shown =
      "invalid international host name " + text::QuoteForMessage(url.host);
  // libidn2 reads up to the first NUL; the parser lets none through, but a
  // host that held one would be cut short without a word.
  if (url.host.find('\0') != std::string::npos) {
    return Failure{shown + ": it holds a NUL byte"};
  }
  // The order libcurl uses with libidn2: IDNA2008 as UTS #46 reads it (so
  // "ß" stays a letter of its own), then for names only IDNA2003 allowed
  // (symbols such as "☃"), transitional processing.
  std::string ascii;
  int code = LookUp(url.host, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, &ascii);
  if (code != IDN2_OK) code = LookUp(url.host, IDN2_TRANSITIONAL, &ascii);
  if (code != IDN2_OK) return Failure{shown + ": " + idn2_strerror(code)};
  // UTS #46 maps some characters to ASCII that a host name may not hold
  // ("／" to "/", U+00A0 to " ") and others to nothing: such a name would
  // name another place, or none.
  if (ascii.empty()) return Failure{shown + ": its ASCII form is empty"};
  const auto bad = std::find_if_not(ascii.begin(), ascii.end(), IsUnreserved);
  if (bad != ascii.end()) {
    return Failure{shown + ": its ASCII form " + text::QuoteForMessage(ascii) +
                   " holds " +
                   text::QuoteForMessage(std::string_view(&*bad, 1))};
  }
  return ascii;
}

}  // namespace grouppost::delivery::url
