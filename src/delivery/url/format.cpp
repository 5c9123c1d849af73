#include "delivery/url/format.h"

#include <string>
#include <string_view>

#include "text/hex.h"

namespace grouppost::delivery::url {
namespace {

// Appends part with each byte that may not stand raw in a request line
// written as %XX; "%" itself stays, since the parser let only well-formed
// escapes through. extra names further bytes to encode in this component.
void AppendEncoded(std::string_view part, std::string_view extra,
                   std::string* out) {
  for (const char c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F ||
        std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos ||
        extra.find(c) != std::string_view::npos) {
      out->push_back('%');
      text::AppendHex(byte, 2, text::HexCase::kUpper, out);
    } else {
      out->push_back(c);
    }
  }
}

void AppendHostAndPort(const Url& url, std::string* out) {
  if (url.host_is_ipv6) {
    out->append("[" + url.host + "]");
  } else {
    out->append(url.host);
  }
  if (!url.port.empty()) out->append(":" + url.port);
}

// What the path follows when it is written out: a host, or the scheme or
// nothing.
enum class PathAfter { kHost, kNoHost };

// Path and query. A parsed URL never holds "?" or "#" in its path, nor "#"
// in its query, nor a path without a leading "/" after a host; a Url built
// by hand might, and must not move the host.
void AppendPathAndQuery(const Url& url, PathAfter after, std::string* out) {
  switch (after) {
    case PathAfter::kHost:
      if (!url.path.empty() && !url.path.starts_with('/')) out->push_back('/');
      break;
    case PathAfter::kNoHost:
      // Without an authority a path may not begin with "//", or it would
      // read as one; "/." in front keeps the path's meaning.
      if (url.path.starts_with("//")) out->append("/.");
      break;
  }
  AppendEncoded(url.path, "?#", out);
  if (url.query) {
    out->push_back('?');
    AppendEncoded(*url.query, "#", out);
  }
}

}  // namespace

std::string SerializeForRequest(const Url& url) {
  std::string out = url.scheme + "://";
  AppendHostAndPort(url, &out);
  AppendPathAndQuery(url, PathAfter::kHost, &out);
  return out;
}

std::string DisplayUrl(const Url& url) {
  std::string out;
  if (!url.scheme.empty()) out.append(url.scheme + ":");
  if (url.has_authority) {
    out.append("//");
    if (url.user) {
      AppendEncoded(*url.user, ":@/", &out);
      if (url.password) out.append(":***");
      out.push_back('@');
    }
    AppendHostAndPort(url, &out);
    AppendPathAndQuery(url, PathAfter::kHost, &out);
  } else {
    AppendPathAndQuery(url, PathAfter::kNoHost, &out);
  }
  if (url.fragment) {
    out.push_back('#');
    AppendEncoded(*url.fragment, "", &out);
  }
  return out;
}

}  // namespace grouppost::delivery::url
