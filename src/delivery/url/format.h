#pragma once

#include <string>

#include "delivery/url/url.h"

namespace grouppost::delivery::url {

// The URL as handed to the HTTP client: no user info, no fragment, and every
// byte a URL may not hold raw percent-encoded, so that the client's own
// parser can only find the host this parser found.
std::string SerializeForRequest(const Url& url);

// The URL as shown in messages: user info kept, a password shown as "***".
std::string DisplayUrl(const Url& url);

}  // namespace grouppost::delivery::url
