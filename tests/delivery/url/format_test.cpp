#include "delivery/url/format.h"

#include <gtest/gtest.h>

#include <string>

#include "url_testing.h"

namespace grouppost::delivery::url {
namespace {

using test_helpers::Parsed;

TEST(SerializeForRequest, EncodesBytesThatMayNotStandRaw) {
  struct Case {
    std::string text;
    std::string serialized;
  };
  const Case cases[] = {
      {"https://api.example.com/v1/messages?x=1",
       "https://api.example.com/v1/messages?x=1"},
      // No user info, no fragment; escapes stay as they are.
      {"http://u:p@h:8080/a%2F?b#frag", "http://h:8080/a%2F?b"},
      {"http://h/a b/caf\xC3\xA9?q=a b", "http://h/a%20b/caf%C3%A9?q=a%20b"},
      {"http://h/\"<>\\^`{|}?\"<>\\^`{|}",
       "http://h/%22%3C%3E%5C%5E%60%7B%7C%7D?%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"HTTPS://Host.Example/", "https://Host.Example/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(SerializeForRequest(Parsed(c.text)), c.serialized);
  }
}

// A Url put together by hand, not by the parser, still cannot smuggle a
// different host into the text the HTTP client parses again.
TEST(SerializeForRequest, KeepsHostOfUrlBuiltByHand) {
  Url url;
  url.scheme = "http";
  url.has_authority = true;
  url.host = "h";
  url.path = "evil.example/a?b#c";
  url.query = "q#r";
  EXPECT_EQ(SerializeForRequest(url), "http://h/evil.example/a%3Fb%23c?q%23r");
}

TEST(DisplayUrl, ShowsUrlAsWrittenWithoutPassword) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"https://api.example.com/v1/messages?x=1#top",
       "https://api.example.com/v1/messages?x=1#top"},
      {"http://user:secret@host/", "http://user:***@host/"},
      {"http://user:@host/", "http://user:***@host/"},
      {"http://user@host/", "http://user@host/"},
      {"http://@host/", "http://@host/"},
      {"http://[::1]:8080/a b#f g", "http://[::1]:8080/a%20b#f%20g"},
      {"HTTP://Host/", "http://Host/"},
      {"//h/x", "//h/x"},
      {"", ""},
      {"example.com/path", "example.com/path"},
      {"mailto:x@example.com", "mailto:x@example.com"},
      {"http:foo?q#f", "http:foo?q#f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(DisplayUrl(Parsed(c.text)), c.shown);
  }
}

}  // namespace
}  // namespace grouppost::delivery::url
