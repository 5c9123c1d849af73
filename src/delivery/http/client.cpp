#include "delivery/http/client.h"

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "delivery/http/curl_owners.h"
#include "delivery/http/redirect.h"
#include "delivery/http/transfer.h"
#include "delivery/url/ascii_host.h"
#include "delivery/url/format.h"
#include "text/ascii.h"
#include "text/quote.h"

namespace grouppost::delivery::http {
namespace {

using Clock = std::chrono::steady_clock;

// A header value may hold no control byte but tab: a CR or LF would end the
// header early and let the value write headers of its own.
bool IsValidHeaderValue(std::string_view value) {
  for (const char c : value) {
    if (text::IsAsciiControl(c) && c != '\t') return false;
  }
  return true;
}

// What the client checks of a hop's URL before anything is sent to it.
std::optional<Failure> CheckHopUrl(const url::Url& url,
                                   const ClientSettings& settings) {
  if (url.scheme != "http" && url.scheme != "https") {
    return Failure{"unsupported protocol scheme " +
                   text::QuoteForMessage(url.scheme)};
  }
  if (url.host.empty()) return Failure{"no host in request URL"};
  // Only https needs one: a plain post works on a machine without any.
  if (url.scheme == "https") return CheckTrustStore(settings);
  return std::nullopt;
}

// The hop as libcurl gets it: its host in ASCII form, so that the look-up,
// the Host header, SNI and the certificate check use one name, whether or
// not the libcurl linked in converts names itself.
Result<Hop> HopAsSent(const Hop& hop) {
  Result<std::string> host = url::AsciiHost(hop.url);
  if (!host.ok()) return host.failure();
  Hop sent = hop;
  sent.url.host = host.value();
  return sent;
}

Failure HopFailure(const Hop& hop, const Failure& cause) {
  return Failure{"Post " + text::QuoteForMessage(url::DisplayUrl(hop.url)) +
                 ": " + cause.message};
}

}  // namespace

Result<FinalStatus> RunExchange(const PostRequest& request,
                                const ClientSettings& settings) {
  const CurlGlobal curl;
  if (!curl.ok()) {
    return Failure{std::string("could not start the HTTP client: ") +
                   curl_easy_strerror(curl.code())};
  }
  // One handle for every hop, so that its connections serve them all.
  const EasyHandle easy(curl_easy_init());
  if (easy == nullptr) {
    return Failure{"could not start the HTTP client: out of memory"};
  }
  const Clock::time_point deadline = Clock::now() + settings.deadline;
  Hop hop{request.endpoint, /*post_with_body=*/true,
          /*send_authorization=*/true};
  if (!IsValidHeaderValue(request.token)) {
    return HopFailure(
        hop, Failure{"the \"Authorization\" header value holds a byte that "
                     "may not stand in a header"});
  }
  for (int redirects_followed = 0;; ++redirects_followed) {
    if (std::optional<Failure> failure = CheckHopUrl(hop.url, settings)) {
      return HopFailure(hop, *failure);
    }
    const auto time_left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                              Clock::now());
    if (time_left.count() <= 0) {
      return HopFailure(hop, Failure{"time limit for the exchange reached"});
    }
    const Result<Hop> sent = HopAsSent(hop);
    if (!sent.ok()) return HopFailure(hop, sent.failure());
    Transfer transfer(easy.get(), sent.value(), request.token,
                      hop.post_with_body ? request.body : std::string(),
                      /*may_follow=*/redirects_followed < kMaxRedirects);
    Result<HopResponse> response = transfer.Send(settings, time_left);
    if (!response.ok()) return HopFailure(hop, response.failure());

    RedirectDecision decision =
        NextHop(hop, response.value().status, response.value().location,
                redirects_followed);
    if (std::holds_alternative<FinalResponse>(decision)) {
      return FinalStatus{response.value().status};
    }
    if (const Failure* failure = std::get_if<Failure>(&decision)) {
      return HopFailure(hop, *failure);
    }
    hop = std::get<FollowRedirect>(std::move(decision)).next;
  }
}

}  // namespace grouppost::delivery::http
