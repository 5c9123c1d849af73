/*
 * Carries a URL as one unsplit string: parsing stores the whole text in path, and both output
 * forms return path unchanged.
 */
#include "delivery/url.h"

#include "delivery/quote.h"

namespace grouppost::delivery {

Result<Url> ParseUrl(std::string_view text) {
  Url url;
  url.path = std::string(text);
  return url;
}

Result<Url> ResolveReference(const Url& base, std::string_view reference) {
  (void)reference;
  // A copy of base, whatever reference holds, so this never fails.
  return base;
}

std::string SerializeForRequest(const Url& url) { return url.path; }

std::string DisplayUrl(const Url& url) { return url.path; }

int EffectivePort(const Url& url) {
  (void)url;
  return 0;
}

}  // namespace grouppost::delivery
