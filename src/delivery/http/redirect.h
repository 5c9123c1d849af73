#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "delivery/url/url.h"
#include "result.h"

namespace grouppost::delivery::http {

inline constexpr int kMaxRedirects = 10;

// One request of the exchange.
struct Hop {
  url::Url url;
  bool post_with_body = true;      // false: a GET without a body
  bool send_authorization = true;  // whether the Authorization header goes
};

// The header fields the program sets on hop ("Name: value" each): the same
// on every hop, a GET's included, but for Authorization, which goes only
// while hop.send_authorization holds.
std::vector<std::string> HopHeaderFields(const Hop& hop,
                                         std::string_view token);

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
