#include "delivery/http/redirect.h"

#include <string>
#include <utility>
#include <variant>

#include "delivery/url/ascii_host.h"
#include "delivery/url/parse.h"
#include "delivery/url/resolve.h"
#include "text/ascii.h"
#include "text/hex.h"
#include "text/quote.h"

namespace grouppost::delivery::http {
namespace {

// Whether next is host itself or a name below it ("api.example.com" under
// "example.com"), compared without regard to case.
bool IsSameHostOrSubdomain(std::string_view next, std::string_view host) {
  if (text::EqualIgnoringAsciiCase(next, host)) return true;
  if (host.empty() || next.size() <= host.size() + 1) return false;
  const std::size_t dot = next.size() - host.size() - 1;
  return next[dot] == '.' &&
         text::EqualIgnoringAsciiCase(next.substr(dot + 1), host);
}

// Whether host, as it goes out, is an address and not a name: an IPv6
// literal, or a host whose last label is a number, which URL parsers
// (WHATWG's, libcurl's) read as an IPv4 address in every form it takes
// ("127.0.0.1", "127.1", "0x7f.1", "2130706433"). No top-level domain is a
// number.
bool IsAddress(std::string_view host, bool ipv6) {
  if (ipv6) return true;
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const std::size_t dot = host.rfind('.');
  std::string_view last =
      dot == std::string_view::npos ? host : host.substr(dot + 1);
  const bool hex =
      last.size() > 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
  if (hex) last.remove_prefix(2);
  if (last.empty()) return false;
  for (const char c : last) {
    if (!(hex ? text::IsHexDigit(c) : text::IsAsciiDigit(c))) return false;
  }
  return true;
}

// The token goes only where the hop that carried it would have sent it: the
// same host and port, or a subdomain on the same port, never down from
// https to http. Once dropped it stays dropped, so a detour through another
// host cannot bring it back. Hosts are compared as they go out, so a name
// and its ASCII form are one host; a name without one gets nothing (its hop
// fails before anything is sent). An address has no subdomains: a name that
// merely ends in one ("api.127.0.0.1") is another host.
bool KeepsAuthorization(const Hop& current, const url::Url& next) {
  if (!current.send_authorization) return false;
  if (current.url.scheme == "https" && next.scheme == "http") return false;
  if (url::EffectivePort(current.url) != url::EffectivePort(next)) return false;
  const Result<std::string> host = url::AsciiHost(current.url);
  const Result<std::string> next_host = url::AsciiHost(next);
  if (!host.ok() || !next_host.ok()) return false;
  if (IsAddress(host.value(), current.url.host_is_ipv6)) {
    return text::EqualIgnoringAsciiCase(next_host.value(), host.value());
  }
  return IsSameHostOrSubdomain(next_host.value(), host.value());
}

// What a response asks for, short of the next hop itself: the end of the
// exchange, a failure, or the parsed Location to go to. NextHop and
// WillFollow both read it, so they cannot disagree.
using Verdict = std::variant<FinalResponse, url::Url, Failure>;

Verdict JudgeResponse(int status, std::string_view location,
                      int redirects_followed) {
  switch (status) {
    case 301:
    case 302:
    case 303:
      if (location.empty()) {
        return Failure{std::to_string(status) +
                       " response missing Location header"};
      }
      break;
    case 307:
    case 308:
      // An empty Location names no new place to go: the answer is final.
      if (location.empty()) return FinalResponse{};
      break;
    default:
      return FinalResponse{};
  }
  Result<url::Url> reference = url::ParseUrlComponents(location);
  if (!reference.ok()) {
    return Failure{"failed to parse Location header " +
                   text::QuoteForMessage(location) + ": " +
                   reference.failure().message};
  }
  if (redirects_followed >= kMaxRedirects) {
    return Failure{"stopped after " + std::to_string(kMaxRedirects) +
                   " redirects"};
  }
  return std::move(reference.value());
}

}  // namespace

RedirectDecision NextHop(const Hop& current, int status,
                         std::optional<std::string_view> location,
                         int redirects_followed) {
  Verdict verdict = JudgeResponse(status, location.value_or(std::string_view()),
                                  redirects_followed);
  if (std::holds_alternative<FinalResponse>(verdict)) return FinalResponse{};
  if (Failure* failure = std::get_if<Failure>(&verdict)) {
    return std::move(*failure);
  }
  Hop next;
  next.url =
      url::ResolveParsedReference(current.url, std::get<url::Url>(verdict));
  // 307 and 308 repeat the request as it was; the others turn it into a
  // GET without a body.
  next.post_with_body =
      (status == 307 || status == 308) && current.post_with_body;
  next.send_authorization = KeepsAuthorization(current, next.url);
  return FollowRedirect{std::move(next)};
}

bool WillFollow(int status, std::optional<std::string_view> location,
                int redirects_followed) {
  return std::holds_alternative<url::Url>(JudgeResponse(
      status, location.value_or(std::string_view()), redirects_followed));
}

}  // namespace grouppost::delivery::http
