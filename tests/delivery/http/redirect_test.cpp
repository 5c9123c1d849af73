/*
 * Checks the policy that decides what follows an HTTP response. NextHop takes the hop just sent,
 * the status, the Location value and the count of redirects already followed, and answers with a
 * next hop, a final response or a failure. The tests run tables of cases through it and look first
 * at which of the three came back, then at the URL, the method and the permission to send the
 * token. Two further tests hold WillFollow to the same verdicts and check the header fields made
 * from a followed hop.
 */
#include "delivery/http/redirect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "delivery/http/request_headers.h"
#include "delivery/url/format.h"
#include "delivery/url/parse.h"

namespace grouppost::delivery::http {
namespace {

using url::DisplayUrl;
using url::ParseUrl;
using url::Url;

// Builds the hop that counts as already sent. By default it is a POST that carried the token, so a
// test that finds either gone in the next hop sees NextHop's own doing.
Hop MakeHop(std::string_view url, bool post_with_body = true,
            bool send_authorization = true) {
  Result<Url> parsed = ParseUrl(url);
  // ASSERT_TRUE works only in functions that return void. The test therefore goes on after a bad
  // URL, and the return below falls back to an empty Url rather than call value() on a failure.
  EXPECT_TRUE(parsed.ok()) << parsed.failure().message;
  return Hop{parsed.ok() ? parsed.value() : Url{}, post_with_body,
             send_authorization};
}

// In these cases 301, 302 and 303 turn the POST into a GET, while 307 and 308 repeat the method of
// the hop just sent. Locations are resolved against the current URL: "other" replaces the last
// segment of /v1/m, "?b" replaces only the query, "//eu.example.com/m" keeps the scheme, and
// "../c" climbs from /a/b to /c. The user name, password and port stay with a relative Location.
TEST(NextHop, FollowsRedirectsWithLocation) {
  struct Case {
    std::string current;
    bool current_post;  // the hop just sent was a POST with the body
    int status;
    std::string location;
    std::string next;  // as DisplayUrl shows it
    bool next_post;
  };
  const Case cases[] = {
      {"https://api.example.com/v1/m", true, 301, "/v2/m",
       "https://api.example.com/v2/m", false},
      {"https://api.example.com/v1/m", true, 302, "other?x=1#f",
       "https://api.example.com/v1/other?x=1#f", false},
      {"https://api.example.com/v1/m", true, 303, "https://done.example.net/ok",
       "https://done.example.net/ok", false},
      {"https://api.example.com/v1/m?a", true, 307, "?b",
       "https://api.example.com/v1/m?b", true},
      {"https://api.example.com/v1/m", true, 308, "//eu.example.com/m",
       "https://eu.example.com/m", true},
      // A 307 after a 303 repeats the GET, not the first POST.
      {"https://api.example.com/v1/m", false, 307, "/v2/m",
       "https://api.example.com/v2/m", false},
      {"http://user:pw@[::1]:8080/a/b", true, 302, "../c",
       "http://user:***@[::1]:8080/c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::to_string(c.status) + " " +
                                        c.current + " -> " + c.location));
    const RedirectDecision decision =
        NextHop(MakeHop(c.current, c.current_post), c.status, c.location, 0);
    const auto* follow = std::get_if<FollowRedirect>(&decision);
    // Ends the whole test at the first case that is not followed, since the lines below
    // dereference the pointer.
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(DisplayUrl(follow->next.url), c.next);
    EXPECT_EQ(follow->next.post_with_body, c.next_post);
  }
}

// The match has to fall on a dot: eu.api.example.com ends in ".api.example.com",
// evilapi.example.com does not. Ports are compared with the scheme's default filled in, so no port
// on https equals 443, and going from http to https without a port changes 80 to 443 and loses the
// token. The cases with 8443 on both sides hold the port still, so that only the change of scheme
// decides.
TEST(NextHop, SendsAuthorizationOnlyToSameOrSubdomainHostAndPort) {
  struct Case {
    std::string current;
    std::string location;
    bool next_authorization;
  };
  // The bytes EF BD 81 are a fullwidth "a", which maps to the plain letter, so that host is
  // api.example.com again. EF BC 8F is a fullwidth slash, which maps to "/" and cannot stand in a
  // host name, however much the rest looks like a subdomain. The label "-ü" has no ASCII form
  // because it starts with a hyphen.
  const Case cases[] = {
      {"https://api.example.com/a", "/b", true},
      {"https://api.example.com/a", "https://API.Example.COM/b", true},
      {"https://api.example.com/a", "https://api.example.com:443/b", true},
      {"https://api.example.com/a", "https://eu.api.example.com/b", true},
      {"https://api.example.com/a", "https://EU.Api.Example.com/b", true},
      {"http://[::1]:8080/a", "http://[::1]:8080/b", true},
      // Upgrading on the same port keeps it.
      {"http://api.example.com:8443/a", "https://api.example.com:8443/b", true},
      {"https://api.example.com/a", "https://other.example.net/b", false},
      {"https://api.example.com/a", "//other.example.net/b", false},
      // A parent domain, or a name that merely ends the same way, is not
      // a subdomain.
      {"https://api.example.com/a", "https://example.com/b", false},
      {"https://api.example.com/a", "https://evilapi.example.com/b", false},
      {"https://api.example.com/a", "https://api.example.com:8443/b", false},
      {"https://api.example.com/a", "https://eu.api.example.com:8443/b", false},
      {"http://api.example.com/a", "https://api.example.com/b", false},
      // Never from https down to http, not even on the same port.
      {"https://api.example.com/a", "http://api.example.com/b", false},
      {"https://api.example.com:8443/a", "http://api.example.com:8443/b",
       false},
      {"http://[::1]:8080/a", "http://127.0.0.1:8080/b", false},
      // Names beyond ASCII are compared in their ASCII form.
      {"https://bücher.test/a", "https://xn--bcher-kva.test/b", true},
      {"https://xn--bcher-kva.test/a", "https://BÜCHER.test/b", true},
      {"https://bücher.test/a", "https://api.bücher.test/b", true},
      {"https://bücher.test/a", "https://API.xn--bcher-kva.test/b", true},
      {"https://api.example.com/a", "https://\xEF\xBD\x81pi.example.com/b",
       true},
      {"https://bücher.test/a", "https://bucher.test/b", false},
      {"https://bücher.test/a", "https://bücher.test:8443/b", false},
      // A name without an ASCII form is no subdomain of anything.
      {"https://bücher.test/a", "https://-ü.bücher.test/b", false},
      {"https://example.com/a", "https://evil.test\xEF\xBC\x8Fx.example.com/b",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.current + " -> " + c.location));
    const RedirectDecision decision =
        NextHop(MakeHop(c.current), 302, c.location, 0);
    const auto* follow = std::get_if<FollowRedirect>(&decision);
    // Every case here is followed, even to a host without an ASCII form: losing the token does not
    // stop the redirect.
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(follow->next.send_authorization, c.next_authorization);
  }
}

// An IPv4 or IPv6 address matches only itself: a name that ends in one is
// no subdomain of it. A name ending in a number is read as an address in
// one of its shorter forms, and gets the same rule.
TEST(NextHop, AnAddressHasNoSubdomains) {
  struct Case {
    std::string current;
    std::string location;
    std::string next;  // "kept", "dropped", or the failure
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/a", "http://api.127.0.0.1:8080/b", "dropped"},
      {"http://127.0.0.1:8080/a", "http://API.127.0.0.1.:8080/b", "dropped"},
      {"http://127.0.0.1.:8080/a", "http://api.127.0.0.1.:8080/b", "dropped"},
      {"http://127.1:8080/a", "http://x.127.1:8080/b", "dropped"},
      {"http://0x7f.1:8080/a", "http://x.0x7f.1:8080/b", "dropped"},
      {"http://2130706433:8080/a", "http://x.2130706433:8080/b", "dropped"},
      {"http://[::1]:8080/a", "http://x.[::1]:8080/b",
       "failed to parse Location header \"http://x.[::1]:8080/b\": "
       "invalid character \"[\" in host name"},
      {"http://10.0.0.1/a", "http://10.0.0.1/b", "kept"},
      {"http://10.0.0.1/a", "/b", "kept"},
      {"http://[::1]:8080/a", "http://[::1]:8080/b", "kept"},
      {"https://example.test/a", "https://api.example.test/b", "kept"},
      {"https://1.example.test/a", "https://api.1.example.test/b", "kept"},
      {"https://example.0x/a", "https://api.example.0x/b", "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.current + " -> " + c.location));
    const RedirectDecision decision =
        NextHop(MakeHop(c.current), 307, c.location, 0);
    // Stays empty for a final response, which matches no case and so fails the comparison.
    std::string next;
    if (const auto* failure = std::get_if<Failure>(&decision)) {
      next = failure->message;
    } else if (const auto* follow = std::get_if<FollowRedirect>(&decision)) {
      next = follow->next.send_authorization ? "kept" : "dropped";
    }
    EXPECT_EQ(next, c.next);
  }
}

// Once a hop went without the token, no later hop gets it back, even one
// that the host rule alone would let have it: here the way back to the
// first host is a subdomain of the hop before.
TEST(NextHop, DroppedAuthorizationStaysDropped) {
  const Hop first = MakeHop("https://api.example.com/a");
  const RedirectDecision up = NextHop(first, 307, "https://example.com/b", 0);
  // std::get throws when the variant holds another alternative, so each step is asserted before
  // its hop is taken out.
  ASSERT_TRUE(std::holds_alternative<FollowRedirect>(up));
  const Hop second = std::get<FollowRedirect>(up).next;
  EXPECT_FALSE(second.send_authorization);

  // The last argument grows by one with each hop, as the count of redirects already followed.
  const RedirectDecision back =
      NextHop(second, 307, "https://api.example.com/c", 1);
  ASSERT_TRUE(std::holds_alternative<FollowRedirect>(back));
  const Hop third = std::get<FollowRedirect>(back).next;
  EXPECT_EQ(DisplayUrl(third.url), "https://api.example.com/c");
  EXPECT_FALSE(third.send_authorization);
  // Losing the token leaves the method alone: after two 307s the POST still has its body.
  EXPECT_TRUE(third.post_with_body);

  // A move within the same host does not restore the token either.
  const RedirectDecision same = NextHop(third, 307, "/d", 2);
  ASSERT_TRUE(std::holds_alternative<FollowRedirect>(same));
  EXPECT_FALSE(std::get<FollowRedirect>(same).next.send_authorization);
}

// A Location header alone makes no redirect: 200, 201, 300, 304 and 500 stay final with one.
TEST(NextHop, EndsWithFinalResponse) {
  struct Case {
    int status;
    // nullopt means the response has no such header, "" that the header is there but empty. Both
    // count as nowhere to go.
    std::optional<std::string_view> location;
  };
  const Case cases[] = {
      {200, std::nullopt},
      {200, "/elsewhere"},
      {201, "/created"},
      {204, std::nullopt},
      {300, "/choice"},
      {304, "/cached"},
      {404, std::nullopt},
      {500, "/oops"},
      // A 307 or 308 with nowhere to go is itself the answer.
      {307, std::nullopt},
      {308, std::nullopt},
      {308, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const RedirectDecision decision =
        NextHop(MakeHop("https://api.example.com/a"), c.status, c.location, 0);
    EXPECT_TRUE(std::holds_alternative<FinalResponse>(decision));
  }
}

// A missing or empty Location is a failure for 301, 302 and 303, whereas 307 and 308 end with the
// response itself.
TEST(NextHop, FailsWhenRedirectCannotBeFollowed) {
  struct Case {
    int status;
    std::optional<std::string_view> location;
    int redirects_followed;
    std::string message;
  };
  // The messages quote the Location in escaped form: the case with "/a\x01" passes the real byte
  // 0x01, while its raw string expects the four characters \x01.
  const Case cases[] = {
      {301, std::nullopt, 0, "301 response missing Location header"},
      {302, std::nullopt, 0, "302 response missing Location header"},
      {303, std::nullopt, 0, "303 response missing Location header"},
      {302, "", 0, "302 response missing Location header"},
      // The response's own fault is named before the limit.
      {302, std::nullopt, 10, "302 response missing Location header"},
      {302, "/a%zz", 0,
       R"(failed to parse Location header "/a%zz": )"
       R"(invalid percent escape "%zz")"},
      {307, "http://ho st/", 0,
       R"(failed to parse Location header "http://ho st/": )"
       R"(invalid character " " in host name)"},
      {308, "/a\x01", 0,
       R"(failed to parse Location header "/a\x01": )"
       R"(invalid control character "\x01" in URL)"},
      {301, "/next", 10, "stopped after 10 redirects"},
      {307, "/next", 10, "stopped after 10 redirects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RedirectDecision decision =
        NextHop(MakeHop("https://api.example.com/a"), c.status, c.location,
                c.redirects_followed);
    const auto* failure = std::get_if<Failure>(&decision);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->message, c.message);
  }
}

// With nine already followed this is the tenth and last one allowed; a count of 10 fails.
TEST(NextHop, FollowsTenthRedirect) {
  const RedirectDecision decision =
      NextHop(MakeHop("https://api.example.com/a"), 302, "/b", 9);
  EXPECT_TRUE(std::holds_alternative<FollowRedirect>(decision));
}

// The transfer reads a redirect's body only when WillFollow says the
// redirect is followed; NextHop must then follow it, and only then.
TEST(WillFollow, AgreesWithNextHop) {
  struct Case {
    int status;
    std::optional<std::string_view> location;
    int redirects_followed;
    // False stands for both other outcomes: a failure, as for 302 after 10 redirects, and a final
    // response, as for 200 or for 307 without a Location.
    bool follows;
  };
  const Case cases[] = {
      {301, "/b", 0, true},
      {302, "https://other.example.net/b", 0, true},
      {303, "b?x=1", 0, true},
      {307, "/b", 9, true},
      {308, "//eu.example.com/b", 0, true},
      {302, "/b", 10, false},
      {308, "/b", 10, false},
      {302, "/a%zz", 0, false},
      {307, "http://[::1", 0, false},
      {308, "/a\x01", 0, false},
      {302, std::nullopt, 0, false},
      {303, "", 0, false},
      {307, std::nullopt, 0, false},
      {308, "", 0, false},
      {200, "/b", 0, false},
      {300, "/b", 0, false},
      {304, "/b", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " +
                 std::string(c.location.value_or("(none)")) + " after " +
                 std::to_string(c.redirects_followed));
    const RedirectDecision decision =
        NextHop(MakeHop("https://api.example.com/a"), c.status, c.location,
                c.redirects_followed);
    // Both functions are held to the expected value, not just to each other, so an error that they
    // share still shows.
    EXPECT_EQ(std::holds_alternative<FollowRedirect>(decision), c.follows);
    EXPECT_EQ(WillFollow(c.status, c.location, c.redirects_followed),
              c.follows);
  }
}

// What goes along to the next hop: every field the program set, Content-Type
// on a GET too, with Authorization only while the policy keeps it.
TEST(HopHeaderFields, FollowTheNextHopButForAuthorization) {
  struct Case {
    int status;
    std::string location;
    std::vector<std::string> fields;
  };
  // The 303 and 307 cases stay on the host and keep the token. The 301 goes to another domain and
  // the 308 drops from https to http on the same host; each loses the Authorization field and
  // nothing else.
  const Case cases[] = {
      {303,
       "/b",
       {"Accept:", "Expect:", "Accept-Encoding: gzip",
        "Authorization: bearer=tok", "Content-Type: application/json"}},
      {301,
       "https://other.example.net/b",
       {"Accept:", "Expect:", "Accept-Encoding: gzip",
        "Content-Type: application/json"}},
      {307,
       "/b",
       {"Accept:", "Expect:", "Accept-Encoding: gzip",
        "Authorization: bearer=tok", "Content-Type: application/json"}},
      {308,
       "http://api.example.com/b",
       {"Accept:", "Expect:", "Accept-Encoding: gzip",
        "Content-Type: application/json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " -> " + c.location);
    const RedirectDecision decision =
        NextHop(MakeHop("https://api.example.com/a"), c.status, c.location, 0);
    const auto* follow = std::get_if<FollowRedirect>(&decision);
    ASSERT_NE(follow, nullptr);
    // The vectors are compared element by element, so the order of the fields counts as well.
    EXPECT_EQ(HopHeaderFields(follow->next, "tok"), c.fields);
  }
}

}  // namespace
}  // namespace grouppost::delivery::http
