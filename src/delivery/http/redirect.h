#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "delivery/http/hop.h"
#include "result.h"

namespace grouppost::delivery::http {

inline constexpr int kMaxRedirects = 10;

// Whether a response with status and this Location header (empty when it
// had none) asks for a redirect: a 301, 302, 303, 307 or 308 with a Location
// that is not empty. An empty Location names no new place to go.
bool AsksForRedirect(int status, std::string_view location);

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

}  // namespace grouppost::delivery::http
