#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "delivery/http/curl_owners.h"
#include "delivery/http/hop.h"
#include "delivery/http/response_head.h"
#include "delivery/http/settings.h"
#include "delivery/trust/trust_bundle.h"
#include "result.h"

namespace grouppost::delivery::http {

struct HopResponse {
  int status = 0;
  std::optional<std::string> location;
};

// One hop of the exchange: one request over an easy handle that the
// exchange keeps across hops, so that a redirect to the same host can go
// over the connection already open. It keeps its own copy of what it needs
// of the hop, and leaves the handle reset: libcurl keeps pointers into it,
// so it is neither copied nor moved, and none of them outlives it.
class Transfer {
 public:
  // redirects_followed: how many redirects came before this hop, so that the
  // body of a redirect answer is read (to keep the connection) only when the
  // redirect will be followed.
  Transfer(CURL* easy, const Hop& hop, std::string_view token, std::string body,
           int redirects_followed);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sends the request and returns as soon as the final response head is
  // known (or, for a redirect, its short body read), within time_left,
  // trusting settings' directory and bundle, which is read already (or
  // nullptr when there is none). The failure carries the cause only.
  Result<HopResponse> Send(const ClientSettings& settings,
                           trust::TrustBundle* bundle,
                           std::chrono::milliseconds time_left);

 private:
  std::optional<Failure> Configure(const ClientSettings& settings,
                                   trust::TrustBundle* bundle,
                                   std::chrono::milliseconds time_left);
  // Once the head is complete: decides how much of the body is read and sets
  // body_bytes_left_ to it; false when none is, and the transfer ends.
  bool SetBodyBudget();
  static CURLcode OnSslContext(CURL* easy, void* ssl_context, Transfer* self);
  static std::size_t OnHeaderLine(char* data, std::size_t size,
                                  std::size_t count, Transfer* self);
  static std::size_t OnBodyData(char* data, std::size_t size, std::size_t count,
                                Transfer* self);

  CURL* const easy_;
  const std::string url_;  // CURLOPT_URL: as serialized for the request
  const bool post_with_body_;
  const int redirects_followed_;
  std::string body_;  // CURLOPT_POSTFIELDS: not copied by libcurl
  HeaderList headers_;
  ResponseHead head_;
  std::size_t body_bytes_left_ = 0;        // of a redirect body still read
  trust::TrustBundle* bundle_ = nullptr;   // given to each TLS context
  std::optional<Failure> trust_failure_;   // of giving it
  char error_text_[CURL_ERROR_SIZE] = "";  // CURLOPT_ERRORBUFFER
};

}  // namespace grouppost::delivery::http
