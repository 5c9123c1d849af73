#include "delivery/url/ascii_host.h"

#include <gtest/gtest.h>

#include <string>

#include "url_testing.h"

namespace grouppost::delivery::url {
namespace {

using test_helpers::Parsed;

TEST(AsciiHost, GivesTheNameAsItGoesOut) {
  struct Case {
    std::string url;
    std::string host;  // the ASCII form
  };
  const Case cases[] = {
      {"http://bücher.test/", "xn--bcher-kva.test"},
      // Case folds with the mapping, ASCII letters of the name included.
      {"http://BÜCHER.Test/", "xn--bcher-kva.test"},
      {"http://api.bücher.test:8080/", "api.xn--bcher-kva.test"},
      // Non-transitional: "ß" is a letter of its own, not "ss".
      {"http://straße.de/", "xn--strae-oqa.de"},
      // Allowed by IDNA2003 only: the transitional retry takes it.
      {"http://☃.test/", "xn--n3h.test"},
      // Decomposed input is composed first: "e" and U+0301 is "é".
      {"http://e\xCC\x81.test/", "xn--9ca.test"},
      // The ideographic full stop and full-width letters map to ASCII.
      {"http://a\xE3\x80\x82\xEF\xBD\x82.test/", "a.b.test"},
      {"http://bücher.test./", "xn--bcher-kva.test."},
      // Names of ASCII alone go as they are, as libcurl sends them.
      {"http://xn--bcher-kva.test/", "xn--bcher-kva.test"},
      {"http://Example.COM/", "Example.COM"},
      {"http://a_b~c..d/", "a_b~c..d"},
      {"http://127.0.0.1/", "127.0.0.1"},
      {"http://[::1]/", "::1"},
      {"http:///p", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.url));
    const Result<std::string> host = AsciiHost(Parsed(c.url));
    ASSERT_TRUE(host.ok()) << host.failure().message;
    EXPECT_EQ(host.value(), c.host);
  }
}

TEST(AsciiHost, FailsForANameIdnaRefuses) {
  struct Case {
    std::string url;
    std::string message;
  };
  const Case cases[] = {
      {"http://-ü.test/",
       "invalid international host name \"-ü.test\": string "
       "start/ends with forbidden hyphen"},
      {"http://ü.xn--zz.test/",
       "invalid international host name \"ü.xn--zz.test\": string "
       "contains invalid punycode data"},
      // U+0085, a C1 control, is valid UTF-8 but no letter.
      {"http://ü\xC2\x85.test/",
       "invalid international host name \"ü\xC2\x85.test\": string "
       "contains a disallowed character"},
      {"http://" + std::string(60, 'a') + "ü.test/",
       "invalid international host name \"" + std::string(60, 'a') +
           "ü.test\": punycode encoded data will be too large"},
      // Characters that map to ASCII a host name may not hold, or to
      // nothing at all, would name another place or none.
      {"http://evil.test\xEF\xBC\x8Fpay.test/",
       "invalid international host name \"evil.test\xEF\xBC\x8Fpay.test\": "
       "its ASCII form \"evil.test/pay.test\" holds \"/\""},
      {"http://x\xC2\xA0y.test/",
       "invalid international host name \"x\xC2\xA0y.test\": its ASCII form "
       "\"x y.test\" holds \" \""},
      {"http://x\xEF\xBC\x85\xEF\xBC\x94\xEF\xBC\x91.test/",
       "invalid international host name \"x\xEF\xBC\x85\xEF\xBC\x94\xEF\xBC"
       "\x91.test\": its ASCII form \"x%41.test\" holds \"%\""},
      {"http://\xC2\xAD/",
       "invalid international host name \"\xC2\xAD\": its ASCII form is "
       "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.url));
    const Result<std::string> host = AsciiHost(Parsed(c.url));
    ASSERT_FALSE(host.ok()) << host.value();
    EXPECT_EQ(host.failure().message, c.message);
  }
}

}  // namespace
}  // namespace grouppost::delivery::url
