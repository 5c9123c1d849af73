// The one time limit of an exchange: a stalled body does not wait for it, a
// silent server runs into it, and it spans every redirect hop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "delivery/http/client.h"
#include "delivery/http/settings.h"
#include "delivery/url/parse.h"
#include "grouppost_run.h"
#include "support/child_process.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::RunProgram;
using namespace std::chrono_literals;

TEST(Deadline, StalledBodyDoesNotDelayTheOutcome) {
  TestServer server;
  // The head promises 100 body bytes that never come.
  server.Serve(
      Script{{Stall("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")}});
  const ChildResult run = RunProgram(MessageArgs(server.Origin() + "/"));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_LT(run.elapsed, grouppost::e2e::Scaled(2s));
}

// Waits out the client's own 30-second limit: labelled "slow" in CTest.
TEST(SlowDeadline, SilentServerEndsTheRunAfterThirtySeconds) {
  TestServer server;
  server.Serve(Script{{Hold()}});
  const std::string endpoint = server.Origin() + "/";
  const ChildResult run = RunProgram(MessageArgs(endpoint));
  EXPECT_EQ(run.exit_status, 1);
  const std::string prefix =
      "Error while doing request: Post \"" + endpoint + "\": ";
  EXPECT_EQ(run.out.substr(0, prefix.size()), prefix) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  EXPECT_GE(run.elapsed, 29s);
  EXPECT_LT(run.elapsed, 40s);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ClientDeadline, OneLimitSpansEveryRedirectHop) {
  using namespace grouppost::delivery;
  TestServer server;
  // Each hop alone is well within the limit; five of them are not. The third
  // hop starts a second before the limit and would end a second after it, so
  // half a second of delay per hop on a loaded machine cannot move the cut.
  Script script;
  for (int hop = 1; hop <= 5; ++hop) {
    script.steps.push_back(
        Delayed(2000ms, Redirect(307, "/hop" + std::to_string(hop))));
  }
  script.steps.push_back(Reply(200));
  server.Serve(script);

  grouppost::Result<url::Url> endpoint =
      url::ParseUrl(server.Origin() + "/hop0");
  ASSERT_TRUE(endpoint.ok());
  http::ClientSettings settings = http::ClientSettingsFromEnvironment();
  settings.deadline = 5000ms;
  const auto start = std::chrono::steady_clock::now();
  const grouppost::Result<http::FinalStatus> outcome = http::RunExchange(
      http::PostRequest{endpoint.value(), "tok", "{}"}, settings);
  const auto elapsed = std::chrono::steady_clock::now() - start;

  ASSERT_FALSE(outcome.ok()) << outcome.value().status;
  // The third hop is the one the limit cuts short.
  EXPECT_EQ(outcome.failure().message.rfind(
                "Post \"" + server.Origin() + "/hop2\": ", 0),
            0u)
      << outcome.failure().message;
  EXPECT_GE(elapsed, 4900ms);
  EXPECT_LT(elapsed, 6000ms);
  EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
