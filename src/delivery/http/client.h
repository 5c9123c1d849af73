#pragma once

#include <string>

#include "delivery/http/settings.h"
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

// Runs the whole exchange: posts request.body to request.endpoint, follows
// redirects by the redirect policy, and returns the final response's status
// as soon as its head is known (the body is never read). Fails with the
// client's text, `Post "URL": CAUSE`, URL being the hop that failed, or
// with the cause alone when the HTTP client itself cannot start.
Result<FinalStatus> RunExchange(const PostRequest& request,
                                const ClientSettings& settings);

}  // namespace grouppost::delivery::http
