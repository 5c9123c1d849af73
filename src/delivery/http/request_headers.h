#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "delivery/http/hop.h"

namespace grouppost::delivery::http {

// Sent as the User-Agent on every hop.
extern const char kUserAgent[];

// Every header field the program hands the HTTP client for hop, as
// "Name: value", or "Name:" for one of the client's own that must not be
// sent. The same on every hop, a GET's included, but for Authorization,
// which goes only while hop.send_authorization holds.
std::vector<std::string> HopHeaderFields(const Hop& hop,
                                         std::string_view token);

}  // namespace grouppost::delivery::http
