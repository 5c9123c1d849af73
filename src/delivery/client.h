#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "delivery/url.h"
#include "result.h"

namespace grouppost::delivery {

struct ClientSettings {
  // One limit for the whole exchange: every hop gets what is left of it.
  std::chrono::milliseconds deadline = std::chrono::seconds(30);
  // Where the trust store is, when not the system's default.
  std::optional<std::string> ca_file;
  std::optional<std::string> ca_dir;
};

// The standard settings, with the trust store located by the usual OpenSSL
// variables SSL_CERT_FILE and SSL_CERT_DIR when they are set.
ClientSettings DefaultClientSettings();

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
// `Post "URL": CAUSE`, URL being the hop that failed. Needs a live
// CurlGlobal.
Result<FinalStatus> PostMessage(const PostRequest& request,
                                const ClientSettings& settings);

}  // namespace grouppost::delivery
