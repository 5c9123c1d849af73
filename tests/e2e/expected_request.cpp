#include "expected_request.h"

namespace grouppost::e2e {
namespace {

// The head up to the program's own headers, which every hop carries.
std::string HeadStart(const std::string& request_line, const std::string& host,
                      const std::string& token) {
  return request_line + "\r\n" +                          //
         "Host: " + host + "\r\n" +                       //
         "User-Agent: " + ExpectedUserAgent() + "\r\n" +  //
         "Accept-Encoding: gzip\r\n" +                    //
         "Authorization: bearer=" + token + "\r\n" +      //
         "Content-Type: application/json\r\n";
}

}  // namespace

std::string ExpectedUserAgent() {
  // The project's version, as the build gives it to the program too.
  return std::string("grouppost/") + GROUPPOST_VERSION;
}

std::string ExpectedPost(const std::string& target, const std::string& host,
                         const std::string& token, const std::string& body) {
  return HeadStart("POST " + target + " HTTP/1.1", host, token) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string ExpectedGet(const std::string& target, const std::string& host,
                        const std::string& token) {
  return HeadStart("GET " + target + " HTTP/1.1", host, token) + "\r\n";
}

}  // namespace grouppost::e2e
