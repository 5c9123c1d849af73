#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "delivery/http/curl_owners.h"
#include "delivery/http/settings.h"
#include "delivery/trust/trust_bundle.h"
#include "delivery/url/url.h"
#include "result.h"

namespace grouppost::delivery::http {

struct PostRequest {
  url::Url endpoint;
  std::string token;  // sent as "Authorization: bearer=TOKEN"
  std::string body;   // sent as application/json
};

struct FinalStatus {
  int status = 0;
};

// The client's text for an exchange that failed at url: `Post "URL":
// CAUSE`, the URL as shown to the user (a password as "***").
std::string ExchangeFailureText(const url::Url& url, std::string_view cause);

// The HTTP client of one exchange: libcurl's global state, the bundle of
// the settings and the one handle every hop uses. Kept by the caller until
// the outcome line is written: cleaning up may wait (for a look-up thread,
// say), the line may not.
class Client {
 public:
  // Starts the client; a failure to start is Post's to report.
  explicit Client(const ClientSettings& settings);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Runs the whole exchange: posts request.body to request.endpoint,
  // follows redirects by the redirect policy, and returns the final
  // response's status as soon as its head is known (the body is never
  // read), all by the settings' deadline. Fails with ExchangeFailureText,
  // URL being the hop that failed, or with the cause alone when the client
  // could not start.
  Result<FinalStatus> Post(const PostRequest& request);

 private:
  const ClientSettings& settings_;
  // Why OpenSSL may not start (CheckOpenSslConfig): then nothing else is.
  std::optional<Failure> config_failure_;
  // In this order: the handle's connections use the bundle's store, and
  // both need the global state until they are gone.
  std::optional<CurlGlobal> curl_;
  std::optional<trust::TrustBundle> bundle_;
  EasyHandle easy_;
};

}  // namespace grouppost::delivery::http
