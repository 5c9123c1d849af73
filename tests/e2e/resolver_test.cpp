// Names looked up as the machine says, in either build: /etc/hosts and the
// name server that /etc/resolv.conf names, given to one run alone, and each
// answer of that server ends the run as it should, at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "grouppost_run.h"
#include "machine_files.h"
#include "support/child_process.h"
#include "support/dns_responder.h"
#include "support/skip_or_fail.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using namespace grouppost::e2e;
using namespace std::chrono_literals;

constexpr const char* kName = "dns.grouppost.test";

TEST(Resolver, EachAnswerOfTheNameServerEndsTheRunAtOnce) {
  const std::string why = WhyNoDnsResponder();
  if (!why.empty()) return SkipOrFail(why);
  struct Case {
    std::string name;
    DnsBehaviour behaviour;
    std::string host;   // in the endpoint
    std::string hosts;  // /etc/hosts beyond localhost
    std::string cause;  // after the URL's quote; "" when delivered
    std::string asked;  // a query the server must have had, or ""
  };
  const Case cases[] = {
      {"an answer", DnsBehaviour::kAnswer, kName, "", "", kName},
      {"NXDOMAIN", DnsBehaviour::kAnswer, "nowhere.grouppost.test", "",
       "Could not resolve host: nowhere.grouppost.test",
       "nowhere.grouppost.test"},
      {"SERVFAIL", DnsBehaviour::kServfail, kName, "",
       std::string("Could not resolve host: ") + kName, kName},
      {"a truncated answer over UDP, then the answer over TCP",
       DnsBehaviour::kTruncate, kName, "", "", std::string("tcp:") + kName},
      {"a name /etc/hosts holds, the server silent", DnsBehaviour::kSilent,
       "hosts.grouppost.test", "127.0.0.1 hosts.grouppost.test\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DnsResponder dns(kName, "127.0.0.1", c.behaviour);
    ASSERT_EQ(dns.setup_error(), "");
    TestServer server;
    ASSERT_EQ(server.setup_error(), "");
    server.Serve(Script{{Reply(200)}});
    const std::string endpoint =
        "http://" + c.host + ":" + std::to_string(server.port()) + "/m";
    ChildSpec launch = WithMachineFiles(
        ProgramSpec(MessageArgs(endpoint)),
        {{"/etc/resolv.conf", "nameserver " + dns.address() + "\n"},
         {"/etc/hosts", "127.0.0.1 localhost\n" + c.hosts}},
        "resolver");
    launch.limit = Scaled(20s);

    const ChildResult run = RunChild(launch);
    CheckProgramRun(launch, run);
    RemoveMachineFiles("resolver");

    EXPECT_LT(run.elapsed, Scaled(5s));
    EXPECT_EQ(run.err, "");
    if (c.cause.empty()) {
      EXPECT_EQ(run.exit_status, 0) << run.out;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(server.requests().size(), 1u);
    } else {
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.out, "Error while doing request: Post \"" + endpoint +
                             "\": " + c.cause + "\n");
      EXPECT_TRUE(server.requests().empty());
    }
    const std::vector<std::string> asked = dns.queries();
    if (!c.asked.empty()) {
      EXPECT_NE(std::find(asked.begin(), asked.end(), c.asked), asked.end())
          << testing::PrintToString(asked);
    }
  }
}

}  // namespace
