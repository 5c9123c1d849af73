#include "delivery/http/client.h"

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "delivery/http/curl_owners.h"
#include "delivery/http/redirect.h"
#include "delivery/http/transfer.h"
#include "delivery/http/trust_bundle.h"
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
                                   const ClientSettings& settings,
                                   std::optional<TrustBundle>& bundle) {
  if (url.scheme != "http" && url.scheme != "https") {
    return Failure{"unsupported protocol scheme " +
                   text::QuoteForMessage(url.scheme)};
  }
  if (url.host.empty()) return Failure{"no host in request URL"};
  // Only https needs one: a plain post works on a machine without any, or
  // with a bundle that cannot be used.
  if (url.scheme != "https") return std::nullopt;
  if (std::optional<Failure> failure = CheckTrustStore(settings)) {
    return failure;
  }
  return bundle ? bundle->Read() : std::nullopt;
}

// The bundle of settings, read at the first https hop; beside a directory
// it goes into each store whole (TrustBundle).
std::optional<TrustBundle> BundleOf(const ClientSettings& settings) {
  if (!settings.ca_file) return std::nullopt;
  return std::optional<TrustBundle>(std::in_place, *settings.ca_file,
                                    /*whole=*/settings.ca_dir.has_value());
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
  // Made before the handle, whose connections' stores use it.
  std::optional<TrustBundle> bundle = BundleOf(settings);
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
    if (std::optional<Failure> failure =
            CheckHopUrl(hop.url, settings, bundle)) {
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
    Result<HopResponse> response =
        transfer.Send(settings, bundle ? &*bundle : nullptr, time_left);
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
