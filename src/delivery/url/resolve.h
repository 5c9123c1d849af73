#pragma once

#include <string_view>

#include "delivery/url/url.h"
#include "result.h"

namespace grouppost::delivery::url {

// Resolves reference against base as URL reference resolution does
// (dot segments removed). Fails like ParseUrl when reference does not parse.
Result<Url> ResolveReference(const Url& base, std::string_view reference);

// ResolveReference for a reference already parsed; never fails.
Url ResolveParsedReference(const Url& base, const Url& reference);

}  // namespace grouppost::delivery::url
