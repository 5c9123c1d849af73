#pragma once

#include <chrono>
#include <string>

#include "delivery/url.h"
#include "result.h"

namespace grouppost::delivery {

struct ClientSettings {
  // One limit for the whole exchange: every hop gets what is left of it.
  std::chrono::milliseconds deadline = std::chrono::seconds(30);
};

struct PostRequest {
  Url endpoint;
  std::string token;
  std::string body;
};

struct FinalStatus {
  int status = 0;
};

// Posts request.body to request.endpoint, following redirects by the
// redirect policy, and returns the final response's status as soon as its
// headers are known (the body is never read). Fails with the client's text,
// `Post "URL": CAUSE`. Needs a live CurlGlobal.
Result<FinalStatus> PostMessage(const PostRequest& request,
                                const ClientSettings& settings);

}  // namespace grouppost::delivery
