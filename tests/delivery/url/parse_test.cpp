#include "delivery/url/parse.h"

#include <gtest/gtest.h>

#include <string>

#include "url_testing.h"

namespace grouppost::delivery::url {
namespace {

using test_helpers::Describe;
using test_helpers::Parsed;

TEST(ParseUrl, SplitsUrlIntoItsParts) {
  struct Case {
    std::string text;
    std::string parts;
  };
  const Case cases[] = {
      {"https://api.example.com/v1/messages",
       "scheme=https authority host=api.example.com path=/v1/messages"},
      // The scheme is lower-cased; the host and escapes stay as written.
      {"HTTP://Example.COM:8080/a%2Fb?x=1&y=%20#top",
       "scheme=http authority host=Example.COM port=8080 path=/a%2Fb "
       "query=x=1&y=%20 fragment=top"},
      {"http://user:pa:ss@host/",
       "scheme=http authority user=user password=pa:ss host=host path=/"},
      {"http://user@host", "scheme=http authority user=user host=host path="},
      {"http://@host/", "scheme=http authority user= host=host path=/"},
      {"http://u:@host/",
       "scheme=http authority user=u password= host=host path=/"},
      {"http://a%40b:p!$&'()*+,;=@h/",
       "scheme=http authority user=a%40b password=p!$&'()*+,;= host=h path=/"},
      {"http://[::1]:8080/x",
       "scheme=http authority host=::1 ipv6 port=8080 path=/x"},
      {"https://[2001:db8::ffff:127.0.0.1]",
       "scheme=https authority host=2001:db8::ffff:127.0.0.1 ipv6 path="},
      {"http://host:/p", "scheme=http authority host=host path=/p"},
      {"http:///p", "scheme=http authority host= path=/p"},
      {"http://h-1.x_y~z./", "scheme=http authority host=h-1.x_y~z. path=/"},
      // A name beyond ASCII stays as written; the client converts it.
      {"http://BÜCHER.test:8080/",
       "scheme=http authority host=BÜCHER.test port=8080 path=/"},
      {"http://☃.😀/", "scheme=http authority host=☃.😀 path=/"},
      {"http://h?q#f", "scheme=http authority host=h path= query=q fragment=f"},
      {"http://h/p?a?b#c#d?",
       "scheme=http authority host=h path=/p query=a?b fragment=c#d?"},
      {"http://h/?#", "scheme=http authority host=h path=/ query= fragment="},
      {"http://h/a b/caf\xC3\xA9\\",
       "scheme=http authority host=h path=/a b/caf\xC3\xA9\\"},
      // A scheme without "//": the rest is the path.
      {"mailto:x@example.com", "scheme=mailto path=x@example.com"},
      {"http:foo", "scheme=http path=foo"},
      {"a+b-c.d:x", "scheme=a+b-c.d path=x"},
      {"localhost:8080", "scheme=localhost path=8080"},
      // References without a scheme.
      {"", "scheme= path="},
      {"example.com/path", "scheme= path=example.com/path"},
      {"//h/x", "scheme= authority host=h path=/x"},
      {"/a:b", "scheme= path=/a:b"},
      {"1a/b:c", "scheme= path=1a/b:c"},
      {"?a:b#c:d", "scheme= path= query=a:b fragment=c:d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(Describe(Parsed(c.text)), c.parts);
  }
}

TEST(ParseUrl, RejectsMalformedText) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"http://h/\x01", R"(parse "http://h/\x01": )"
                        R"(invalid control character "\x01" in URL)"},
      {"http://h/a\nb", R"(parse "http://h/a\nb": )"
                        R"(invalid control character "\n" in URL)"},
      {"http://h/\x7f", R"(parse "http://h/\x7f": )"
                        R"(invalid control character "\x7f" in URL)"},
      {"http://h/#\t", R"(parse "http://h/#\t": )"
                       R"(invalid control character "\t" in URL)"},
      {"http://h/%zz", R"(parse "http://h/%zz": invalid percent escape "%zz")"},
      {"http://h/%4", R"(parse "http://h/%4": invalid percent escape "%4")"},
      {"http://h/?q=%", R"(parse "http://h/?q=%": invalid percent escape "%")"},
      {"http://h/#%\xC3\xA9",
       "parse \"http://h/#%\xC3\xA9\": invalid percent escape \"%\xC3\xA9\""},
      {"http://[::1/x",
       R"(parse "http://[::1/x": missing "]" after IPv6 address)"},
      {"http://[::1]x/",
       R"(parse "http://[::1]x/": unexpected "x" after IPv6 address)"},
      {"http://h:80a/", R"(parse "http://h:80a/": port "80a" is not a number)"},
      {"http://h:-1/", R"(parse "http://h:-1/": port "-1" is not a number)"},
      {"http://[::1]:x/",
       R"(parse "http://[::1]:x/": port "x" is not a number)"},
      {"http://h:65536/",
       R"(parse "http://h:65536/": port "65536" is out of range)"},
      {"://h/", R"(parse "://h/": missing scheme before ":")"},
      {":", R"(parse ":": missing scheme before ":")"},
      {"1a:b",
       R"(parse "1a:b": colon in the first path segment of a relative reference)"},
      {"a_b:c",
       R"(parse "a_b:c": colon in the first path segment of a relative reference)"},
      {"http://ho st/",
       R"(parse "http://ho st/": invalid character " " in host name)"},
      {"http://h%41/",
       R"(parse "http://h%41/": invalid character "%" in host name)"},
      {"http://a,b/",
       R"(parse "http://a,b/": invalid character "," in host name)"},
      {"http://a[b]/",
       R"(parse "http://a[b]/": invalid character "[" in host name)"},
      {"http://\xff.com/",
       R"(parse "http://\xff.com/": invalid character "\xff" in host name)"},
      // Only well-formed UTF-8: no truncated sequence, overlong form or
      // surrogate, and no percent escape beside the characters.
      {"http://caf\xC3.com/",
       R"(parse "http://caf\xc3.com/": invalid character "\xc3" in host name)"},
      {"http://\xC0\xAE.com/",
       R"(parse "http://\xc0\xae.com/": invalid character "\xc0" in host name)"},
      {"http://\xED\xA0\x80.com/",
       R"(parse "http://\xed\xa0\x80.com/": invalid character "\xed" in )"
       "host name"},
      {"http://caf\xC3\xA9%20.com/",
       "parse \"http://caf\xC3\xA9%20.com/\": invalid character \"%\" in "
       "host name"},
      {"http://caf\xC3\xA9 x.com/",
       "parse \"http://caf\xC3\xA9 x.com/\": invalid character \" \" in "
       "host name"},
      {"http://[::1%25eth0]/",
       R"(parse "http://[::1%25eth0]/": invalid character "%" in IPv6 address)"},
      {"http://[::g]/",
       R"(parse "http://[::g]/": invalid character "g" in IPv6 address)"},
      {"http://[1::2::3]/",
       R"(parse "http://[1::2::3]/": invalid IPv6 address "1::2::3")"},
      {"http://[127.0.0.1]/",
       R"(parse "http://[127.0.0.1]/": invalid IPv6 address "127.0.0.1")"},
      {"http://[]/", R"(parse "http://[]/": invalid IPv6 address "")"},
      {"http://us er@h/",
       R"(parse "http://us er@h/": invalid character " " in user info)"},
      // Only the last "@" ends the user info; an earlier one is refused
      // rather than guessed at.
      {"http://a@b@h/",
       R"(parse "http://a@b@h/": invalid character "@" in user info)"},
      {"http://h\\@evil/",
       R"(parse "http://h\\@evil/": invalid character "\\" in user info)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const Result<Url> url = ParseUrl(c.text);
    ASSERT_FALSE(url.ok()) << Describe(url.value());
    EXPECT_EQ(url.failure().message, c.message);
  }
}

TEST(ParseUrlComponents, FailsWithTheReasonAlone) {
  const Result<Url> url = ParseUrlComponents("http://h:x/");
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.failure().message, R"(port "x" is not a number)");
}

}  // namespace
}  // namespace grouppost::delivery::url
