#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "delivery/http/hop.h"
#include "result.h"

namespace grouppost::delivery::http {

inline constexpr int kMaxRedirects = 10;

struct FinalResponse {};  // the response just received ends the exchange
struct FollowRedirect {
  Hop next;
};
// A Failure carries the cause only; the client adds the method and URL.
using RedirectDecision = std::variant<FinalResponse, FollowRedirect, Failure>;

// Decides what follows a response with status to the request current, given
// its Location header (when it had one) and how many redirects were already
// followed before current was sent.
RedirectDecision NextHop(const Hop& current, int status,
                         std::optional<std::string_view> location,
                         int redirects_followed);

// Whether NextHop, given the same status, Location and count, follows the
// redirect: a 301, 302, 303, 307 or 308 whose Location is not empty and
// parses, before the limit. Only then is the response's body worth reading.
bool WillFollow(int status, std::optional<std::string_view> location,
                int redirects_followed);

}  // namespace grouppost::delivery::http
