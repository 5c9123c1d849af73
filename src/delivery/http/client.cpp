#include "delivery/http/client.h"

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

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
                                   const ClientSettings& settings,
                                   trust::TrustBundle* bundle) {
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
  return bundle != nullptr ? bundle->Read() : std::nullopt;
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
  return Failure{ExchangeFailureText(hop.url, cause.message)};
}

// What every hop of one exchange shares.
struct Exchange {
  const PostRequest& request;
  const ClientSettings& settings;
  CURL* easy;  // one handle for every hop: its connections serve all
  trust::TrustBundle* bundle;  // nullptr when settings name none
};

// Checks hop and sends it within what is left of the exchange; the response
// head, or the cause of the failure.
Result<HopResponse> SendHop(const Exchange& exchange, const Hop& hop,
                            int redirects_followed) {
  if (std::optional<Failure> failure =
          CheckHopUrl(hop.url, exchange.settings, exchange.bundle)) {
    return *failure;
  }
  const auto time_left = std::chrono::duration_cast<std::chrono::milliseconds>(
      exchange.settings.deadline - Clock::now());
  if (time_left.count() <= 0) {
    return Failure{kTimeLimitCause};
  }
  const Result<Hop> sent = HopAsSent(hop);
  if (!sent.ok()) return sent.failure();
  Transfer transfer(exchange.easy, sent.value(), exchange.request.token,
                    hop.post_with_body ? exchange.request.body : std::string(),
                    redirects_followed);
  return transfer.Send(exchange.settings, exchange.bundle, time_left);
}

// Sends hop and every hop the redirect policy leads to from it, up to the
// final response.
Result<FinalStatus> FollowRedirects(const Exchange& exchange, Hop hop) {
  for (int redirects_followed = 0;; ++redirects_followed) {
    const Result<HopResponse> response =
        SendHop(exchange, hop, redirects_followed);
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

}  // namespace

std::string ExchangeFailureText(const url::Url& url, std::string_view cause) {
  return "Post " + text::QuoteForMessage(url::DisplayUrl(url)) + ": " +
         std::string(cause);
}

Client::Client(const ClientSettings& settings)
    : settings_(settings), config_failure_(CheckOpenSslConfig(settings)) {
  if (config_failure_) return;
  curl_.emplace();
  if (!curl_->ok()) return;
  // The bundle of settings, read at the first https hop; beside a directory
  // it goes into each store whole (trust::TrustBundle).
  if (settings.ca_file) {
    bundle_.emplace(*settings.ca_file, /*whole=*/settings.ca_dir.has_value());
  }
  easy_ = NewEasyHandle();
}

Result<FinalStatus> Client::Post(const PostRequest& request) {
  Hop first{request.endpoint, /*post_with_body=*/true,
            /*send_authorization=*/true};
  if (config_failure_) return HopFailure(first, *config_failure_);
  if (!curl_->ok()) {
    return Failure{std::string("could not start the HTTP client: ") +
                   curl_easy_strerror(curl_->code())};
  }
  if (easy_ == nullptr) {
    return Failure{"could not start the HTTP client: out of memory"};
  }
  if (!IsValidHeaderValue(request.token)) {
    return HopFailure(
        first, Failure{"the \"Authorization\" header value holds a byte that "
                       "may not stand in a header"});
  }
  const Exchange exchange{request, settings_, easy_.get(),
                          bundle_ ? &*bundle_ : nullptr};
  return FollowRedirects(exchange, std::move(first));
}

}  // namespace grouppost::delivery::http
