#pragma once

#include <string>

#include "delivery/url/url.h"
#include "result.h"

namespace grouppost::delivery::url {

// The host of url as it goes out, for the look-up, the Host header, SNI and
// the certificate check: an IPv6 literal or a name of ASCII bytes alone as
// it is; any other name in its ASCII-compatible form ("bücher.test" gives
// "xn--bcher-kva.test"), by IDNA's look-up conversion with UTS #46
// non-transitional processing, or transitional processing where that fails.
// Fails with `invalid international host name "HOST": REASON` when IDNA
// refuses the name or its ASCII form holds a byte a host name may not.
Result<std::string> AsciiHost(const Url& url);

}  // namespace grouppost::delivery::url
