#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "delivery/client.h"
#include "delivery/curl_handles.h"
#include "delivery/redirect.h"
#include "delivery/response_head.h"
#include "result.h"

namespace grouppost::delivery {

struct HopResponse {
  int status = 0;
  std::optional<std::string> location;
};

// One request of the exchange, over one libcurl easy handle. Neither copied
// nor moved: libcurl keeps pointers into it.
class Exchange {
 public:
  Exchange(const Hop& hop, std::string_view token, std::string body);
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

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

  const Hop& hop_;
  std::string body_;  // CURLOPT_POSTFIELDS: not copied by libcurl
  HeaderList headers_;
  ResponseHead head_;
  char error_text_[CURL_ERROR_SIZE] = "";  // CURLOPT_ERRORBUFFER
  EasyHandle easy_{curl_easy_init()};      // declared last: released first
};

}  // namespace grouppost::delivery
