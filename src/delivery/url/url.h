#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace grouppost::delivery::url {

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

// The bytes any component may hold as they are: ASCII letters and digits,
// "-", ".", "_" and "~".
bool IsUnreserved(char c);

// The number a port component holds: digits only, at most 65535. Fails with
// `port "PORT" is not a number` or `port "PORT" is out of range`.
Result<int> PortNumber(std::string_view port);

// The port the URL connects to: its own, or 80 for http and 443 for https;
// 0 when it has none and its scheme has no default.
int EffectivePort(const Url& url);

}  // namespace grouppost::delivery::url
