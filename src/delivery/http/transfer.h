#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "delivery/http/curl_owners.h"
#include "delivery/http/redirect.h"
#include "delivery/http/response_head.h"
#include "delivery/http/settings.h"
#include "result.h"

namespace grouppost::delivery::http {

struct HopResponse {
  int status = 0;
  std::optional<std::string> location;
};

// One hop of the exchange: one request over one libcurl easy handle. It
// keeps its own copy of what it needs of the hop. Neither copied nor moved:
// libcurl keeps pointers into it.
class Transfer {
 public:
  Transfer(const Hop& hop, std::string_view token, std::string body);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sends the request and returns as soon as the final response head is
  // known, within time_left. The failure carries the cause only.
  Result<HopResponse> Send(const ClientSettings& settings,
                           std::chrono::milliseconds time_left);

 private:
  std::optional<Failure> Configure(const ClientSettings& settings,
                                   std::chrono::milliseconds time_left);
  static std::size_t OnHeaderLine(char* data, std::size_t size,
                                  std::size_t count, void* self);
  static std::size_t OnBodyData(char* data, std::size_t size, std::size_t count,
                                void* self);

  const std::string url_;  // CURLOPT_URL: as serialized for the request
  const bool post_with_body_;
  std::string body_;  // CURLOPT_POSTFIELDS: not copied by libcurl
  HeaderList headers_;
  ResponseHead head_;
  char error_text_[CURL_ERROR_SIZE] = "";  // CURLOPT_ERRORBUFFER
  EasyHandle easy_{curl_easy_init()};      // declared last: released first
};

}  // namespace grouppost::delivery::http
