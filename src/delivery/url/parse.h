#pragma once

#include <string_view>

#include "delivery/url/url.h"
#include "result.h"

namespace grouppost::delivery::url {

// Parses text as a URL or relative reference. The failure message is
// `parse "TEXT": REASON`, TEXT quoted as QuoteForMessage does.
Result<Url> ParseUrl(std::string_view text);

// Parses text as ParseUrl does, but the failure message is the reason alone,
// for a caller that names the text in its own words.
Result<Url> ParseUrlComponents(std::string_view text);

}  // namespace grouppost::delivery::url
