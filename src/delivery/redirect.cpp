/*
 * Gives FinalResponse for every hop: the status, the location and the redirect count have no
 * effect on the result.
 */
#include "delivery/redirect.h"

namespace grouppost::delivery {

RedirectDecision NextHop(const Hop& current, int status,
                         std::optional<std::string_view> location,
                         int redirects_followed) {
  (void)current;
  (void)status;
  (void)location;
  (void)redirects_followed;
  return FinalResponse{};
}

}  // namespace grouppost::delivery
