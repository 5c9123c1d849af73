#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "delivery/url/parse.h"
#include "delivery/url/url.h"

// Helpers shared by the URL tests.
namespace grouppost::delivery::url::test_helpers {

// Every field of url on one line; absent optional parts are left out.
inline std::string Describe(const Url& url) {
  std::string out = "scheme=" + url.scheme;
  if (url.has_authority) {
    out += " authority";
    if (url.user) out += " user=" + *url.user;
    if (url.password) out += " password=" + *url.password;
    out += " host=" + url.host;
    if (url.host_is_ipv6) out += " ipv6";
    if (!url.port.empty()) out += " port=" + url.port;
  }
  out += " path=" + url.path;
  if (url.query) out += " query=" + *url.query;
  if (url.fragment) out += " fragment=" + *url.fragment;
  return out;
}

inline Url Parsed(std::string_view text) {
  Result<Url> url = ParseUrl(text);
  EXPECT_TRUE(url.ok()) << url.failure().message;
  return url.ok() ? url.value() : Url{};
}

}  // namespace grouppost::delivery::url::test_helpers
