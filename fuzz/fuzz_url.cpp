// The URL parser, serializer and resolver. The input is a base URL and,
// after its first NUL byte, a reference to resolve against it (an input
// without one resolves the empty reference). A URL that
// parses is written out again by SerializeForRequest and DisplayUrl into
// text that parses to the same place; DisplayUrl shows nothing of the
// password; QuoteForMessage gives one line of valid UTF-8 for any bytes. A
// host holds only well-formed UTF-8, and goes out as ASCII that parses back
// to that very host: a name of ASCII alone unchanged, and only a name beyond
// ASCII may fail, with one line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "delivery/url/ascii_host.h"
#include "delivery/url/format.h"
#include "delivery/url/parse.h"
#include "delivery/url/resolve.h"
#include "delivery/url/url.h"
#include "property.h"
#include "text/quote.h"

namespace grouppost::fuzz {
namespace {

using delivery::url::DisplayUrl;
using delivery::url::ParseUrl;
using delivery::url::SerializeForRequest;
using delivery::url::Url;

void CheckSamePlace(const Url& original, const Url& again,
                    std::string_view how) {
  const std::string what(how);
  Check(again.scheme == original.scheme, what + " changed the scheme");
  Check(again.has_authority == original.has_authority,
        what + " changed whether there is an authority");
  Check(again.host == original.host, what + " changed the host");
  Check(again.host_is_ipv6 == original.host_is_ipv6,
        what + " changed the kind of host");
  Check(again.port == original.port, what + " changed the port");
}

// SerializeForRequest of a URL with a scheme and an authority parses to the
// same scheme, host and port, and writing that out again changes nothing.
void CheckSerialized(const Url& url) {
  if (url.scheme.empty() || !url.has_authority) return;
  const std::string request = SerializeForRequest(url);
  const Result<Url> again = ParseUrl(request);
  Check(again.ok(), "SerializeForRequest gave text that does not parse: " +
                        text::QuoteForMessage(request));
  CheckSamePlace(url, again.value(), "SerializeForRequest");
  Check(SerializeForRequest(again.value()) == request,
        "SerializeForRequest is not stable over a parse");
}

void CheckDisplayed(const Url& url) {
  const std::string shown = DisplayUrl(url);
  const Result<Url> again = ParseUrl(shown);
  Check(again.ok(), "DisplayUrl gave text that does not parse: " +
                        text::QuoteForMessage(shown));
  CheckSamePlace(url, again.value(), "DisplayUrl");
  if (!url.password) return;

  // What DisplayUrl shows may not depend on the password's value, and the
  // password itself appears only where the text without it has it too. A
  // password with ":" or "*" could also match across the mask ":***".
  Url other = url;
  other.password = *url.password + "x";
  Check(DisplayUrl(other) == shown, "DisplayUrl depends on the password");
  Url without = url;
  without.password.reset();
  const std::string& password = *url.password;
  if (!password.empty() && password.find_first_of(":*") == std::string::npos &&
      DisplayUrl(without).find(password) == std::string::npos) {
    Check(shown.find(password) == std::string::npos,
          "DisplayUrl shows the password");
  }
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void CheckAsciiHost(const Url& url) {
  if (!url.has_authority) return;
  Check(IsValidUtf8(url.host), "a host in invalid UTF-8 parsed");
  const Result<std::string> sent = delivery::url::AsciiHost(url);
  const bool plain = url.host_is_ipv6 || IsAscii(url.host);
  if (!sent.ok()) {
    Check(!plain, "AsciiHost refused a host of ASCII alone");
    CheckMessage(sent.failure().message);
    return;
  }
  if (plain) {
    Check(sent.value() == url.host, "AsciiHost changed a host of ASCII alone");
    return;
  }
  Check(!sent.value().empty() && IsAscii(sent.value()),
        "AsciiHost gave a name beyond ASCII, or none");
  // SerializeForRequest writes absolute URLs only, as CheckSerialized says.
  if (url.scheme.empty()) return;
  Url ascii = url;
  ascii.host = sent.value();
  const std::string request = SerializeForRequest(ascii);
  const Result<Url> again = ParseUrl(request);
  Check(again.ok(), "the ASCII form gave a URL that does not parse: " +
                        text::QuoteForMessage(request));
  CheckSamePlace(ascii, again.value(), "the ASCII form");
}

void CheckQuoted(std::string_view input) {
  const std::string quoted = text::QuoteForMessage(input);
  Check(quoted.find_first_of("\n\r") == std::string::npos,
        "QuoteForMessage gave more than one line");
  Check(IsValidUtf8(quoted), "QuoteForMessage gave invalid UTF-8");
  Check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"',
        "QuoteForMessage left out a quote");
}

}  // namespace
}  // namespace grouppost::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using grouppost::fuzz::Check;
  const std::string_view input = grouppost::fuzz::InputView(data, size);
  grouppost::fuzz::CheckQuoted(input);

  const std::size_t nul = input.find('\0');
  const std::string_view base_text = input.substr(0, nul);
  const std::string_view reference = nul == std::string_view::npos
                                         ? std::string_view()
                                         : input.substr(nul + 1);

  const grouppost::Result<grouppost::delivery::url::Url> base =
      grouppost::delivery::url::ParseUrl(base_text);
  if (!base.ok()) {
    grouppost::fuzz::CheckMessage(base.failure().message);
    return 0;
  }
  grouppost::fuzz::CheckSerialized(base.value());
  grouppost::fuzz::CheckDisplayed(base.value());
  grouppost::fuzz::CheckAsciiHost(base.value());

  // Resolution is defined against an absolute base only, and the program's
  // base, the endpoint, always has a scheme.
  if (base.value().scheme.empty()) return 0;
  const grouppost::Result<grouppost::delivery::url::Url> resolved =
      grouppost::delivery::url::ResolveReference(base.value(), reference);
  if (resolved.ok()) {
    grouppost::fuzz::CheckSerialized(resolved.value());
    grouppost::fuzz::CheckDisplayed(resolved.value());
    grouppost::fuzz::CheckAsciiHost(resolved.value());
  }
  return 0;
}
