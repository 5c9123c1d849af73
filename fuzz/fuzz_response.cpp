// The response-head reader and the redirect policy, over a chain of heads.
// The first input byte sets up the first hop (bit 0: Authorization sent,
// bit 1: POST with body, the rest: redirects already followed); the other
// bytes are header lines, split after each "\n". Each complete head decides
// the next hop of a chain that starts at a fixed https URL.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "delivery/http/redirect.h"
#include "delivery/http/response_head.h"
#include "delivery/url/ascii_host.h"
#include "delivery/url/format.h"
#include "delivery/url/parse.h"
#include "delivery/url/url.h"
#include "property.h"
#include "text/ascii.h"

namespace grouppost::fuzz {
namespace {

using delivery::http::FinalResponse;
using delivery::http::FollowRedirect;
using delivery::http::Hop;
using delivery::http::kMaxRedirects;
using delivery::http::NextHop;
using delivery::http::RedirectDecision;
using delivery::http::ResponseHead;
using delivery::url::Url;

// Starting on https with a named host and an explicit port gives a later Location something to
// downgrade, leave or change, so each clause of the Authorization rule can come into play from the
// first hop.
constexpr std::string_view kFirstUrl =
    "https://api.example.org:443/v1/messages?x=1";

// Both readers are tried on every line, whatever its place in the head, so the status reader also
// meets header lines and the header reader status lines.
void CheckLine(std::string_view line) {
  if (const std::optional<int> status = delivery::http::ParseStatusLine(line)) {
    Check(*status >= 0 && *status <= 999, "a status of more than three digits");
  }
  if (const std::optional<std::string_view> value =
          delivery::http::HeaderValue(line, "Location")) {
    // The line arrives with its terminator still on, so the reader has to strip it.
    Check(value->find('\n') == std::string_view::npos,
          "a header value keeps its line feed");
    // A lone CR before the end stays in the value; the URL parser refuses it.
    Check(value->find('\r') == std::string_view::npos ||
              !delivery::url::ParseUrlComponents(*value).ok(),
          "a Location with a CR in it parses");
    // The empty test comes first because front() and back() are undefined on an empty view.
    Check(value->empty() || (value->front() != ' ' && value->front() != '\t' &&
                             value->back() != ' ' && value->back() != '\t'),
          "a header value keeps blanks around it");
  }
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

// The policy restated in its plainest form: the same host (without case) or
// a name under it, on the same effective port, never from https to http.
// Hosts are taken as they go out; one without an ASCII form goes nowhere.
bool MayKeepAuthorization(const Hop& current, const Url& next) {
  const Result<std::string> sent = delivery::url::AsciiHost(current.url);
  const Result<std::string> next_sent = delivery::url::AsciiHost(next);
  if (!sent.ok() || !next_sent.ok()) return false;
  const std::string host = text::LowerAscii(sent.value());
  const std::string next_host = text::LowerAscii(next_sent.value());
  // The added dot keeps the match on a label boundary: from example.org, api.example.org passes
  // and badexample.org does not. The size test refuses a bare ".example.org", and the test for an
  // empty host stops "." from matching every name with a trailing dot. A move up, from
  // api.example.org to example.org, is refused too.
  const bool same_or_below =
      next_host == host || (!host.empty() && next_host.ends_with("." + host) &&
                            next_host.size() > host.size() + 1);
  return current.send_authorization &&
         !(current.url.scheme == "https" && next.scheme == "http") &&
         delivery::url::EffectivePort(current.url) ==
             delivery::url::EffectivePort(next) &&
         same_or_below;
}

void CheckFollow(const Hop& current, int status, std::string_view location,
                 int redirects_followed, const Hop& next) {
  // The count excludes the redirect being judged, so the comparison is strict.
  Check(redirects_followed < kMaxRedirects,
        "followed a redirect past the limit");
  Check(IsRedirectStatus(status), "followed a status that is no redirect");
  Check(!location.empty(), "followed a redirect without a Location");
  const Result<Url> reference = delivery::url::ParseUrlComponents(location);
  Check(reference.ok(), "followed a Location that does not parse");
  // A reference without a scheme, such as "/v2", inherits the current one.
  Check(next.url.scheme == (reference.value().scheme.empty()
                                ? current.url.scheme
                                : reference.value().scheme),
        "the next hop's scheme is neither the Location's nor the current one");
  // The policy judged the parsed URL, but the serialized text is what a request carries. Parsing
  // that text again must give the same scheme, host and port, or the request could go somewhere
  // the policy never judged.
  if (next.url.has_authority) {
    const std::string request = delivery::url::SerializeForRequest(next.url);
    const Result<Url> again = delivery::url::ParseUrl(request);
    Check(again.ok() && again.value().host == next.url.host &&
              again.value().port == next.url.port &&
              again.value().scheme == next.url.scheme,
          "the next hop's request URL parses to another place");
  }
  if (status == 307 || status == 308) {
    Check(next.post_with_body == current.post_with_body,
          "307 or 308 changed the method");
  } else {
    Check(!next.post_with_body, "301, 302 or 303 kept the POST");
  }
  // The test runs one way: dropping Authorization is never reported, only keeping it where the
  // rule forbids.
  if (next.send_authorization) {
    Check(current.send_authorization, "Authorization came back once dropped");
    Check(MayKeepAuthorization(current, next.url),
          "Authorization kept for another host, port or a downgrade to http");
  }
}

}  // namespace
}  // namespace grouppost::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using grouppost::fuzz::Check;
  std::string_view input = grouppost::fuzz::InputView(data, size);
  if (input.empty()) return 0;
  const auto setup = static_cast<unsigned char>(input.front());
  input.remove_prefix(1);

  grouppost::Result<grouppost::delivery::url::Url> first =
      grouppost::delivery::url::ParseUrl(grouppost::fuzz::kFirstUrl);
  Check(first.ok(), "the first URL does not parse");
  grouppost::delivery::http::Hop current;
  current.url = first.value();
  current.send_authorization = (setup & 1) != 0;
  current.post_with_body = (setup & 2) != 0;
  // The shift binds before the mask, so bits 2 to 5 give a count from 0 to 15 and the top two bits
  // are ignored. A setup byte of 0x17 sends Authorization, posts a body and starts at 5 redirects.
  int redirects_followed = setup >> 2 & 0xF;

  grouppost::delivery::http::ResponseHead head;
  // Each pass either returns or uses up at least one line, since a fresh head needs a line to
  // complete, so the loop ends with the input.
  while (true) {
    bool complete = false;
    while (!input.empty() && !complete) {
      const std::size_t end = input.find('\n');
      // A last line without a line feed is taken whole. Adding 1 to npos would wrap to 0, giving
      // an empty line that removes nothing and loops forever.
      const std::string_view line =
          input.substr(0, end == input.npos ? end : end + 1);
      input.remove_prefix(line.size());
      grouppost::fuzz::CheckLine(line);
      complete = head.AddLine(line);
      Check(complete == head.complete(), "AddLine and complete() disagree");
    }
    // The input ran out inside a head, so there is no decision to judge.
    if (!complete) return 0;
    Check(head.status() >= 200, "a head completed with an interim status");
    Check(head.AddLine("Location: /elsewhere\r\n"),
          "a complete head took more");

    const std::optional<std::string>& location = head.location();
    const grouppost::delivery::http::RedirectDecision decision =
        grouppost::delivery::http::NextHop(
            current, head.status(),
            location ? std::optional<std::string_view>(*location)
                     : std::nullopt,
            redirects_followed);
    if (const auto* failure = std::get_if<grouppost::Failure>(&decision)) {
      grouppost::fuzz::CheckMessage(failure->message);
      return 0;
    }
    const auto* follow =
        std::get_if<grouppost::delivery::http::FollowRedirect>(&decision);
    if (follow == nullptr) {
      const int status = head.status();
      // A final answer is accepted for 307 and 308 only when the Location is absent or empty. For
      // 301, 302 and 303 it never is: without a Location they must come back as a failure, since
      // CheckFollow rejects following an empty one.
      Check(!grouppost::fuzz::IsRedirectStatus(status) ||
                ((status == 307 || status == 308) &&
                 (!location || location->empty())),
            "a redirect with a Location ended the exchange as final");
      return 0;
    }
    // The string made by value_or lives until the call returns, which is as long as CheckFollow's
    // view of it is needed.
    grouppost::fuzz::CheckFollow(current, head.status(), location.value_or(""),
                                 redirects_followed, follow->next);
    // The hop advances only after CheckFollow has compared both ends. Authorization once dropped
    // therefore stays dropped in current, and the next pass can catch its return.
    current = follow->next;
    ++redirects_followed;
    // A completed head takes no more lines, so the next response needs a new one. Replacing it
    // also ends the use of location, which refers into the old head.
    head = grouppost::delivery::http::ResponseHead();
  }
}
