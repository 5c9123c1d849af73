#include "delivery/http/request_headers.h"

namespace grouppost::delivery::http {

const char kUserAgent[] = "grouppost/" GROUPPOST_VERSION;

std::vector<std::string> HopHeaderFields(const Hop& hop,
                                         std::string_view token) {
  std::vector<std::string> fields = {
      // libcurl's own "Accept: */*" says nothing the service needs.
      "Accept:",
      // "Expect: 100-continue" would hold a large body back for a round
      // trip that many servers never answer.
      "Expect:",
      // The service may compress its reply; the body is never read anyway.
      "Accept-Encoding: gzip",
  };
  if (hop.send_authorization) {
    fields.push_back("Authorization: bearer=" + std::string(token));
  }
  // On every hop: a server that redirects a POST to a GET may still look at
  // it, and the header costs nothing.
  fields.push_back("Content-Type: application/json");
  return fields;
}

}  // namespace grouppost::delivery::http
