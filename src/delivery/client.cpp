/*
 * Fails each call with one fixed text, reading neither argument and sending nothing.
 */
#include "delivery/client.h"

namespace grouppost::delivery {

Result<FinalStatus> PostMessage(const PostRequest& request,
                                const ClientSettings& settings) {
  (void)request;
  (void)settings;
  return Failure{"not built yet"};
}

}  // namespace grouppost::delivery
