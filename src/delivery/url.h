#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace grouppost::delivery {

// A parsed URL or relative reference. Components keep their bytes as written
// (percent escapes are validated, not decoded), except the scheme, which is
// lower-cased.
struct Url {
  std::string scheme;                   // empty for a relative reference
  bool has_authority = false;           // "//" was present
  std::optional<std::string> user;      // user info before ":" or "@"
  std::optional<std::string> password;  // user info after the first ":"
  std::string host;                     // IPv6 literals without brackets
  bool host_is_ipv6 = false;
  std::string port;  // digits, 65535 at most; empty when absent
  std::string path;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
};

// Parses text as a URL or relative reference. The failure message is
// `parse "TEXT": REASON`, TEXT quoted as QuoteForMessage does.
Result<Url> ParseUrl(std::string_view text);

// Parses text as ParseUrl does, but the failure message is the reason alone,
// for a caller that names the text in its own words.
Result<Url> ParseUrlComponents(std::string_view text);

// Resolves reference against base as URL reference resolution does
// (dot segments removed). Fails like ParseUrl when reference does not parse.
Result<Url> ResolveReference(const Url& base, std::string_view reference);

// ResolveReference for a reference already parsed; never fails.
Url ResolveParsedReference(const Url& base, const Url& reference);

// The URL as handed to the HTTP client: no user info, no fragment, and every
// byte a URL may not hold raw percent-encoded, so that the client's own
// parser can only find the host this parser found.
std::string SerializeForRequest(const Url& url);

// The URL as shown in messages: user info kept, a password shown as "***".
std::string DisplayUrl(const Url& url);

// The port the URL connects to: its own, or 80 for http and 443 for https;
// 0 when it has none and its scheme has no default.
int EffectivePort(const Url& url);

}  // namespace grouppost::delivery
