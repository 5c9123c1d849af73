#include "delivery/url.h"

#include <gtest/gtest.h>

#include <string>

namespace grouppost::delivery {
namespace {

// Every field of url on one line; absent optional parts are left out.
std::string Describe(const Url& url) {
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

Url Parsed(std::string_view text) {
  Result<Url> url = ParseUrl(text);
  EXPECT_TRUE(url.ok()) << url.failure().message;
  return url.ok() ? url.value() : Url{};
}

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
      {"http://caf\xC3\xA9.com/",
       "parse \"http://caf\xC3\xA9.com/\": invalid character \"\xC3\xA9\" in "
       "host name"},
      {"http://\xff.com/",
       R"(parse "http://\xff.com/": invalid character "\xff" in host name)"},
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

TEST(ResolveReference, ResolvesAgainstHierarchicalBase) {
  struct Case {
    std::string reference;
    std::string resolved;  // as DisplayUrl shows it
  };
  const Case cases[] = {
      // Normal examples.
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Abnormal examples.
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
      // Absolute and network-path references lose their dot segments too.
      {"https://x/a/../b/./c/..", "https://x/b/"},
      {"//other:8080/p/../q?z", "http://other:8080/q?z"},
  };
  const Url base = Parsed("http://a/b/c/d;p?q");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.reference));
    const Result<Url> resolved = ResolveReference(base, c.reference);
    ASSERT_TRUE(resolved.ok()) << resolved.failure().message;
    EXPECT_EQ(DisplayUrl(resolved.value()), c.resolved);
  }
}

TEST(ResolveReference, KeepsBaseAuthorityAndDropsBaseFragment) {
  struct Case {
    std::string base;
    std::string reference;
    std::string resolved;  // every field, as Describe gives them
  };
  const Case cases[] = {
      // An empty path under an authority merges as "/".
      {"http://h", "g", "scheme=http authority host=h path=/g"},
      {"http://h?q", "", "scheme=http authority host=h path= query=q"},
      {"https://u:p@[::1]:81/a/b#f", "../c",
       "scheme=https authority user=u password=p host=::1 ipv6 port=81 "
       "path=/c"},
      {"http://h/a#f", "", "scheme=http authority host=h path=/a"},
      {"http://h/a#f", "#g", "scheme=http authority host=h path=/a fragment=g"},
      {"http://u@h/a", "//k/b", "scheme=http authority host=k path=/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.base + " + " + c.reference));
    const Result<Url> resolved = ResolveReference(Parsed(c.base), c.reference);
    ASSERT_TRUE(resolved.ok()) << resolved.failure().message;
    EXPECT_EQ(Describe(resolved.value()), c.resolved);
  }
}

TEST(ResolveReference, FailsWhenReferenceDoesNotParse) {
  const Result<Url> resolved = ResolveReference(Parsed("http://h/"), "/a%zz");
  ASSERT_FALSE(resolved.ok());
  EXPECT_EQ(resolved.failure().message,
            R"(parse "/a%zz": invalid percent escape "%zz")");
}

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

TEST(EffectivePort, UsesOwnPortElseSchemeDefault) {
  struct Case {
    std::string text;
    int port;
  };
  const Case cases[] = {
      {"http://h/", 80},        {"https://h/", 443},
      {"http://h:8080/", 8080}, {"https://h:/", 443},
      {"http://h:0080/", 80},   {"https://h:80/", 80},
      {"ftp://h/", 0},          {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(EffectivePort(Parsed(c.text)), c.port);
  }
}

}  // namespace
}  // namespace grouppost::delivery
