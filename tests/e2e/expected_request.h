#pragma once

#include <string>

namespace grouppost::e2e {

// The User-Agent the program sends: "grouppost/" and this build's version.
std::string ExpectedUserAgent();

// The exact bytes of a message POST to target on host: the request line,
// the headers in the order the program sends them, and body.
std::string ExpectedPost(const std::string& target, const std::string& host,
                         const std::string& token, const std::string& body);

// The GET that follows a 301, 302 or 303: every header the POST had,
// Content-Type included, but no body and no Content-Length.
std::string ExpectedGet(const std::string& target, const std::string& host,
                        const std::string& token);

}  // namespace grouppost::e2e
