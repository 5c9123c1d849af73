// The client's own redirect loop: the method and body of each next hop, the
// headers that go along, when Authorization is dropped, and how a chain
// ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "expected_request.h"
#include "grouppost_run.h"
#include "machine_files.h"
#include "support/child_process.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using grouppost::e2e::CheckProgramRun;
using grouppost::e2e::ExpectedGet;
using grouppost::e2e::ExpectedPost;
using grouppost::e2e::ExpectedUserAgent;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::ProgramSpec;
using grouppost::e2e::RemoveMachineFiles;
using grouppost::e2e::RunProgram;
using grouppost::e2e::Scaled;
using grouppost::e2e::TlsServerConfig;
using grouppost::e2e::WithMachineFiles;
using namespace std::chrono_literals;

// The JSON that MessageArgs leads to when given a URL alone. The byte comparisons below depend on
// it, as they do on the token "tok".
const std::string kBody = R"({"group_id":"42","text":"hi","type":"text"})";

// The complete POST expected at target. The host includes the port, as in the server's
// Authority().
std::string PostBytes(const std::string& target, const std::string& host) {
  return ExpectedPost(target, host, "tok", kBody);
}

// Compares both requests byte for byte, so a changed header or a leftover body shows as well as a
// wrong method. After 301, 302 and 303 the next hop is a GET; after 307 and 308 the POST is
// repeated with its body.
TEST(Redirect, NextHopMethodAndBodyFollowTheStatus) {
  struct Case {
    int status;
    std::string location;  // "ORIGIN" stands for the server's origin
    std::string second_target;
    bool post_again;
  };
  // Locations are resolved against /api/send: "next" replaces just the last segment and gives
  // /api/next, while "/next" replaces the whole path. The query in the 302 row has to reach the
  // second request.
  const Case cases[] = {
      {301, "/next", "/next", false},
      {302, "ORIGIN/next?a=1", "/next?a=1", false},
      {303, "next", "/api/next", false},
      {307, "/next", "/next", true},
      {308, "ORIGIN/other/path", "/other/path", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TestServer server;
    std::string location = c.location;
    // The server's port is not known when the table is written, so the origin is filled in here.
    // The 6 is the length of "ORIGIN".
    if (location.rfind("ORIGIN", 0) == 0) {
      location.replace(0, 6, server.Origin());
    }
    server.Serve(Script{{Redirect(c.status, location), Reply(200)}});

    const ChildResult run =
        RunProgram(MessageArgs(server.Origin() + "/api/send"));

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string host = server.Authority();
    EXPECT_EQ(requests[0].bytes, PostBytes("/api/send", host));
    // Both forms carry the token, since the redirect stays on the same host and port.
    EXPECT_EQ(requests[1].bytes,
              c.post_again ? PostBytes(c.second_target, host)
                           : ExpectedGet(c.second_target, host, "tok"));
  }
}

// The status of the last answer is what gets reported, and anything but 200 fails the run, 201
// included. A 307 or 308 without a Location counts as such a last answer, not as an error of the
// exchange.
TEST(Redirect, FinalResponseDecidesTheOutcome) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    // Smaller than the number of steps in the rows without a Location. Their trailing Reply(200)
    // must stay unused: a client that went on would reach it and exit with 0.
    std::size_t requests;
    int exit_status;
    std::string out;
  };
  const Case cases[] = {
      {"303 then 500",
       {Redirect(303, "/b"), Reply(500)},
       2,
       1,
       "Response status != 200 (500)\n"},
      {"307 then 201",
       {Redirect(307, "/b"), Reply(201)},
       2,
       1,
       "Response status != 200 (201)\n"},
      {"307 without Location is final",
       {Reply(307), Reply(200)},
       1,
       1,
       "Response status != 200 (307)\n"},
      {"308 without Location is final",
       {Reply(308), Reply(200)},
       1,
       1,
       "Response status != 200 (308)\n"},
      {"302 then 307 without Location",
       {Redirect(302, "/b"), Reply(307), Reply(200)},
       2,
       1,
       "Response status != 200 (307)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.Serve(Script{c.steps});
    const ChildResult run = RunProgram(MessageArgs(server.Origin() + "/a"));
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(server.requests().size(), c.requests);
  }
}

// Unlike 307 and 308 above, these three statuses promise another place to go, so without a
// Location the run reports a failed request instead of a status.
TEST(Redirect, MissingLocationOnASeeOtherStatusFailsTheExchange) {
  for (const int status : {301, 302, 303}) {
    SCOPED_TRACE(status);
    TestServer server;
    server.Serve(Script{{Reply(status)}});
    // The password in the endpoint is shown masked.
    const std::string shown = "http://me:***@" + server.Authority() + "/a";
    const ChildResult run = RunProgram(
        MessageArgs("http://me:hunter2@" + server.Authority() + "/a"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "Error while doing request: Post \"" + shown +
                           "\": " + std::to_string(status) +
                           " response missing Location header\n");
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

// Checks the limit from both sides: a chain of exactly ten redirects succeeds, and an endless one
// is cut off after as many.
TEST(Redirect, TenRedirectsAreFollowedAndTheEleventhIsNot) {
  {
    TestServer server;
    Script script;
    for (int hop = 1; hop <= 10; ++hop) {
      script.steps.push_back(Redirect(307, "/hop" + std::to_string(hop)));
    }
    script.steps.push_back(Reply(200));
    server.Serve(script);
    const ChildResult run = RunProgram(MessageArgs(server.Origin() + "/"));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    const std::vector<RecordedRequest> requests = server.requests();
    // The first request and ten followed redirects make eleven.
    ASSERT_EQ(requests.size(), 11u);
    // Index 10 is the last hop. As all the redirects are 307, it must still be the full POST.
    EXPECT_EQ(requests[10].bytes, PostBytes("/hop10", server.Authority()));
  }
  {
    TestServer server;
    // The true repeats the last step, so the server redirects forever and the client's own limit
    // has to end the chain.
    server.Serve(Script{{Redirect(302, "/again")}, true});
    const ChildResult run = RunProgram(MessageArgs(server.Origin() + "/"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "Error while doing request: Post \"" + server.Origin() +
                           "/again\": stopped after 10 redirects\n");
    // The eleventh request is still sent; its answer, the eleventh redirect, is the one not
    // followed.
    EXPECT_EQ(server.requests().size(), 11u);
  }
}

// Each Location fails before a second request is made, so the scripted 200 is never served.
TEST(Redirect, UnusableLocationFailsTheExchange) {
  struct Case {
    std::string location;
    std::string out;  // ORIGIN stands for the server's origin
  };
  // The URL in the message depends on how far the Location got. The ftp one parses, so the message
  // names it as the target; the other two give no URL, so the message names the request that was
  // answered.
  const Case cases[] = {
      {"ftp://127.0.0.1/file",
       "Error while doing request: Post \"ftp://127.0.0.1/file\": "
       "unsupported protocol scheme \"ftp\"\n"},
      {"http://[::1",
       "Error while doing request: Post \"ORIGIN/a\": failed to parse "
       "Location header \"http://[::1\": missing \"]\" after IPv6 address\n"},
      {"/a%zz",
       "Error while doing request: Post \"ORIGIN/a\": failed to parse "
       "Location header \"/a%zz\": invalid percent escape \"%zz\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    TestServer server;
    server.Serve(Script{{Redirect(302, c.location), Reply(200)}});
    const ChildResult run = RunProgram(MessageArgs(server.Origin() + "/a"));
    EXPECT_EQ(run.exit_status, 1);
    std::string out = c.out;
    // The ftp row has no placeholder, so the search may find nothing.
    if (const std::size_t at = out.find("ORIGIN"); at != std::string::npos) {
      out.replace(at, 6, server.Origin());
    }
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

// A redirect that is not followed ends the hop at its head, as a final
// answer does: its body, promised and never sent, is not waited for.
TEST(Redirect, BodyOfARedirectNotFollowedIsNotWaitedFor) {
  struct Case {
    std::string name;
    int redirects_before;  // followed ones ahead of the stalled answer
    std::string location;
    std::string out;  // ORIGIN stands for the server's origin
  };
  // In the second row the stalled answer comes from /hop10, after ten followed redirects. The
  // message names that URL and not /again, which is never requested.
  const Case cases[] = {
      {"a Location that does not parse", 0, "/a%zz",
       "Error while doing request: Post \"ORIGIN/a\": failed to parse "
       "Location header \"/a%zz\": invalid percent escape \"%zz\"\n"},
      {"the redirect past the limit", 10, "/again",
       "Error while doing request: Post \"ORIGIN/hop10\": stopped after 10 "
       "redirects\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    Script script;
    for (int hop = 1; hop <= c.redirects_before; ++hop) {
      script.steps.push_back(Redirect(307, "/hop" + std::to_string(hop)));
    }
    // The head is written out by hand so that Content-Length can announce ten bytes that the text
    // does not hold. The blank line at its end completes the head.
    script.steps.push_back(
        Stall("HTTP/1.1 302 Found\r\nLocation: " + c.location +
              "\r\nContent-Length: 10\r\n\r\n"));
    server.Serve(script);
    const ChildResult run = RunProgram(MessageArgs(server.Origin() + "/a"));
    EXPECT_EQ(run.exit_status, 1);
    std::string out = c.out;
    // Unlike in the test above, every row has to contain ORIGIN: replace throws when the position
    // is npos.
    out.replace(out.find("ORIGIN"), 6, server.Origin());
    EXPECT_EQ(run.out, out);
    // Waiting for the body would show as a longer run, even if the output were right.
    EXPECT_LT(run.elapsed, Scaled(2s));
    // No redirects before the stalled answer make one request, ten make eleven.
    EXPECT_EQ(server.requests().size(),
              static_cast<std::size_t>(c.redirects_before) + 1);
  }
}

// Listeners of the server the Authorization chains run on.
enum Hop : std::size_t {
  // A, B and C are the ports of listeners 0, 1 and 2, known once the server runs.
  kFirst,          // http://127.0.0.1:A
  kOtherHost,      // http://127.0.0.2:A
  kOtherPort,      // http://127.0.0.1:B
  // This and the next hop share one port, so that the scheme is all that differs between them.
  kTlsFirst,       // https://127.0.0.1:C
  kPlainSamePort,  // http://127.0.0.1:C
  kLocalhost,      // http://localhost:A
  kSubdomain,      // http://api.localhost:A
  kIdn,            // http://bücher.localhost:A
  kIdnAscii,       // http://xn--bcher-kva.localhost:A, the same host
  // The capitals differ from kIdn on purpose: the names have to be matched without regard to case,
  // beyond ASCII too.
  kIdnSubdomain,   // http://api.BÜCHER.localhost:A
};

// Gives the URL of a hop without a path. The server must have the listeners set up in the test
// below, in that order, as ports are taken by index.
std::string HopUrl(const TestServer& server, Hop hop) {
  const std::string a = std::to_string(server.port(0));
  const std::string c = std::to_string(server.port(2));
  switch (hop) {
    case kFirst:
      return "http://127.0.0.1:" + a;
    case kOtherHost:
      return "http://127.0.0.2:" + a;
    case kOtherPort:
      return server.Origin(1);
    case kTlsFirst:
      return "https://127.0.0.1:" + c;
    case kPlainSamePort:
      return "http://127.0.0.1:" + c;
    case kLocalhost:
      return "http://localhost:" + a;
    case kSubdomain:
      return "http://api.localhost:" + a;
    case kIdn:
      return "http://bücher.localhost:" + a;
    case kIdnAscii:
      return "http://xn--bcher-kva.localhost:" + a;
    case kIdnSubdomain:
      return "http://api.BÜCHER.localhost:" + a;
  }
  // Not reached for the enumerators, which all return above.
  return "";
}

// The token goes along to the same host or a subdomain of it, on the same port, and not from https
// down to http. Once dropped it does not come back: first host, other port, first host, first host
// gives true, false, false, false.
TEST(Redirect, AuthorizationGoesOnlyWhereTheFirstHopWouldSendIt) {
  struct Case {
    std::string name;
    // The first is the URL the program is given; the others are reached by redirect.
    std::vector<Hop> hops;
    // Must be as long as hops, since both are read with the same index.
    std::vector<bool> authorized;  // per hop
  };
  const Case cases[] = {
      {"same host and port", {kFirst, kFirst}, {true, true}},
      {"other host, same port", {kFirst, kOtherHost}, {true, false}},
      {"same host, other port", {kFirst, kOtherPort}, {true, false}},
      {"dropped stays dropped back on the first host",
       {kFirst, kOtherHost, kFirst},
       {true, false, false}},
      {"dropped stays dropped back on the first port",
       {kFirst, kOtherPort, kFirst, kFirst},
       {true, false, false, false}},
      {"https to http on the same host and port",
       {kTlsFirst, kPlainSamePort},
       {true, false}},
      {"http to https on the same host and port",
       {kPlainSamePort, kTlsFirst},
       {true, true}},
      {"to a subdomain on the same port",
       {kLocalhost, kSubdomain},
       {true, true}},
      {"from a subdomain to its parent",
       {kSubdomain, kLocalhost},
       {true, false}},
      {"between a name and its ASCII form",
       {kIdn, kIdnAscii, kIdn},
       {true, true, true}},
      {"to a subdomain of a name beyond ASCII",
       {kIdnAscii, kIdnSubdomain},
       {true, true}},
      {"from that subdomain to its parent",
       {kIdnSubdomain, kIdn},
       {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0: 127.0.0.1:A, 1: 127.0.0.1:B, 2: 127.0.0.1:C (TLS or plain),
    // 3: 127.0.0.2:A.
    TestServer server(TlsServerConfig({
        {"127.0.0.1", 0, Transport::kPlain},
        {"127.0.0.1", 0, Transport::kPlain},
        {"127.0.0.1", 0, Transport::kEither},
        {"127.0.0.2", 0, Transport::kPlain, 0},
    }));
    ASSERT_EQ(server.setup_error(), "");
    Script script;
    // Starts at 1 because hop 0 needs no redirect to it. Three hops thus give two redirects, to
    // /h1 and /h2, and then the 200. Status 307 keeps the POST, so Content-Type can be expected on
    // all hops.
    for (std::size_t i = 1; i < c.hops.size(); ++i) {
      script.steps.push_back(
          Redirect(307, HopUrl(server, c.hops[i]) + "/h" + std::to_string(i)));
    }
    script.steps.push_back(Reply(200));
    server.Serve(script);

    const ChildResult run =
        RunProgram(MessageArgs(HopUrl(server, c.hops[0]) + "/h0"));

    EXPECT_EQ(run.exit_status, 0) << run.out;
    const std::vector<RecordedRequest> requests = server.requests();
    // Ends the test on a wrong count, as the loop would otherwise index the expectations out of
    // step or out of range.
    ASSERT_EQ(requests.size(), c.hops.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE("hop " + std::to_string(i));
      // The numbered path ties this request to its hop.
      EXPECT_EQ(requests[i].target(), "/h" + std::to_string(i));
      EXPECT_EQ(requests[i].header("Authorization").has_value(),
                c.authorized[i]);
      // The other headers the program set go along either way.
      EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
      EXPECT_EQ(requests[i].header("User-Agent"), ExpectedUserAgent());
      EXPECT_EQ(requests[i].header("Accept-Encoding"), "gzip");
    }
  }
}

// An address has no subdomains: a name that merely ends in the first hop's
// address is another host. The name is made to reach the same server
// through an /etc/hosts of the run's own.
TEST(Redirect, NameEndingInTheAddressGetsNoAuthorization) {
  TestServer server;
  ASSERT_EQ(server.setup_error(), "");
  // A hosts file maps names, not ports, so both URLs use this one. With the port and scheme equal,
  // the host name alone decides about the token.
  const std::string port = std::to_string(server.port());
  server.Serve(Script{
      {Redirect(307, "http://api.127.0.0.1:" + port + "/b"), Reply(200)}});
  const ChildSpec launch = WithMachineFiles(
      ProgramSpec(MessageArgs("http://127.0.0.1:" + port + "/a")),
      {{"/etc/hosts", "127.0.0.1 api.127.0.0.1\n"}}, "address_hosts");

  const ChildResult run = RunChild(launch);
  CheckProgramRun(launch, run);
  // The bound file lives in this folder, so it goes after the run, yet ahead of the checks,
  // because a failed ASSERT returns early and would leave it behind.
  RemoveMachineFiles("address_hosts");

  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Shows that the token was sent at first, so its absence below is a drop.
  EXPECT_EQ(requests[0].header("Authorization"), "bearer=tok");
  EXPECT_EQ(requests[1].target(), "/b");
  // Shows that the second request went out under the name and not the address.
  EXPECT_EQ(requests[1].header("Host"), "api.127.0.0.1:" + port);
  EXPECT_FALSE(requests[1].header("Authorization").has_value());
}

}  // namespace
