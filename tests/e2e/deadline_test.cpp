// The one time limit of a run: a stalled body does not wait for it, whatever
// keeps the run waiting runs into it, and it spans every redirect hop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "delivery/http/client.h"
#include "delivery/http/settings.h"
#include "delivery/url/parse.h"
#include "grouppost_run.h"
#include "machine_files.h"
#include "support/child_process.h"
#include "support/dns_responder.h"
#include "support/skip_or_fail.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
namespace http = grouppost::delivery::http;
using namespace grouppost::test_support;
using grouppost::e2e::CheckProgramRun;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::ProgramSpec;
using grouppost::e2e::RemoveMachineFiles;
using grouppost::e2e::RunProgram;
using grouppost::e2e::TestCaFile;
using grouppost::e2e::TlsServerConfig;
using grouppost::e2e::WithMachineFiles;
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

// A run that something keeps waiting: what it needs alive until it ends,
// how it is started, and the line it must end with.
struct Wait {
  std::string name;
  ChildSpec launch;
  std::string url;         // the hop the line names
  std::string cause;       // how the cause after the URL's quote begins
  bool delivered = false;  // ends with 0 and no line, before the limit
  std::vector<std::unique_ptr<DnsResponder>> name_servers;
  std::unique_ptr<TestServer> server;
  std::string machine_files;  // the tag of its machine files, if any
};

std::unique_ptr<TestServer> ServerWith(Script script,
                                       ServerConfig config = {}) {
  auto server = std::make_unique<TestServer>(std::move(config));
  EXPECT_EQ(server->setup_error(), "");
  server->Serve(std::move(script));
  return server;
}

// A FIFO that no one writes, at path.
std::string Fifo(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  return path;
}

// The waits of the network's: the server's silence, and the name servers'
// of resolv.conf, the machine's own settings (long timeouts, several
// servers and a search domain) stretching them, on the first hop or on a
// redirect's.
std::vector<Wait> NetworkWaits(const std::string& scratch) {
  std::vector<Wait> waits;
  {
    Wait w;
    w.name = "a silent server";
    w.server = ServerWith(Script{{Hold()}});
    w.url = w.server->Origin() + "/";
    w.cause = "Operation timed out after ";
    w.launch = ProgramSpec(MessageArgs(w.url));
    waits.push_back(std::move(w));
  }
  if (!WhyNoDnsResponder().empty()) return waits;
  struct NameServers {
    std::string name;
    int count;
    std::string options;  // the rest of resolv.conf
    bool on_redirect;
  };
  const NameServers name_servers[] = {
      {"a silent name server, with timeouts longer than the limit", 1,
       "options timeout:30 attempts:5\n", false},
      {"three silent name servers and a search domain", 3,
       "search corp.example\n", false},
      {"a silent name server on a redirect's hop", 1,
       "options timeout:30 attempts:5\n", true},
  };
  for (const NameServers& n : name_servers) {
    Wait w;
    w.name = n.name;
    std::string resolv_conf;
    for (int i = 0; i < n.count; ++i) {
      w.name_servers.push_back(std::make_unique<DnsResponder>(
          "silent.grouppost.test", "127.0.0.1", DnsBehaviour::kSilent));
      EXPECT_EQ(w.name_servers.back()->setup_error(), "");
      resolv_conf += "nameserver " + w.name_servers.back()->address() + "\n";
    }
    resolv_conf += n.options;
    const std::string silent_url = "http://silent.grouppost.test:1/next";
    std::string endpoint = silent_url;
    if (n.on_redirect) {
      w.server = ServerWith(Script{{Redirect(307, silent_url)}});
      endpoint = w.server->Origin() + "/first";
    }
    w.url = silent_url;
    w.cause = "Resolving timed out after ";
    w.machine_files = scratch + std::to_string(waits.size());
    w.launch = WithMachineFiles(ProgramSpec(MessageArgs(endpoint)),
                                {{"/etc/resolv.conf", resolv_conf},
                                 {"/etc/hosts", "127.0.0.1 localhost\n"}},
                                w.machine_files);
    waits.push_back(std::move(w));
  }
  return waits;
}

// The waits of files that OpenSSL opens itself, where no timeout of the
// client's reaches: the hashed directory's entry for the server's issuer,
// and what the configuration includes, a file or a folder's; the first of
// those once more from a caller that left the timer's signal blocked, as a
// child inherits it.
std::vector<Wait> FileWaits(const std::string& scratch) {
  std::vector<Wait> waits;
  {
    Wait w;
    w.name = "a FIFO for the issuer in the hashed directory";
    for (const fs::directory_entry& entry :
         fs::directory_iterator(TestCaFile("ca_dir"))) {
      Fifo(scratch + "/ca_dir/" + entry.path().filename().string());
    }
    w.server = ServerWith(Script{{Reply(200)}},
                          TlsServerConfig({{"127.0.0.1", 0, Transport::kTls}}));
    w.url = w.server->Origin() + "/m";
    w.cause = http::kTimeLimitCause;
    w.launch = ProgramSpec(MessageArgs(w.url),
                           {"SSL_CERT_DIR=" + scratch + "/ca_dir"});
    waits.push_back(std::move(w));
  }
  const std::string file = Fifo(scratch + "/include.cnf");
  const std::string folder =
      fs::path(Fifo(scratch + "/conf.d/a.cnf")).parent_path().string();
  struct Include {
    std::string path;
    bool alarm_blocked;
  };
  for (const Include& include :
       {Include{file, false}, Include{folder, false}, Include{file, true}}) {
    Wait w;
    w.name = "OpenSSL's configuration including " + include.path +
             (include.alarm_blocked ? ", SIGALRM blocked" : "");
    const std::string config =
        scratch + "/openssl" + std::to_string(waits.size()) + ".cnf";
    std::ofstream(config) << ".include " << include.path << "\n";
    w.server = ServerWith(Script{{Reply(200)}});
    w.url = w.server->Origin() + "/m";
    w.cause = http::kTimeLimitCause;
    w.launch = ProgramSpec(MessageArgs(w.url), {"OPENSSL_CONF=" + config});
    if (include.alarm_blocked) w.launch.blocked_signals = {SIGALRM};
    waits.push_back(std::move(w));
  }
  return waits;
}

// Waits out the run's 30-second limit, every case side by side: labelled
// "slow" in CTest. Whatever keeps the run waiting, the network or the
// machine, it ends within a second of the limit with status 1 and the one
// line; and an answer that comes just before the limit is still taken.
TEST(SlowDeadline, EveryWaitEndsTheRunAtTheLimit) {
  const std::string scratch = grouppost::e2e::ScratchPath("grouppost_deadline");
  fs::remove_all(scratch);
  std::vector<Wait> waits = NetworkWaits(scratch + "/machine");
  for (Wait& w : FileWaits(scratch)) waits.push_back(std::move(w));
  {
    Wait w;
    w.name = "an answer a second before the limit";
    w.server = ServerWith(Script{{Delayed(29000ms, Reply(200))}});
    w.url = w.server->Origin() + "/m";
    w.delivered = true;
    w.launch = ProgramSpec(MessageArgs(w.url));
    waits.push_back(std::move(w));
  }

  std::vector<ChildResult> runs(waits.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < waits.size(); ++i) {
    waits[i].launch.limit = 60s;
    threads.emplace_back(
        [&runs, &waits, i] { runs[i] = RunChild(waits[i].launch); });
  }
  for (std::thread& thread : threads) thread.join();

  for (std::size_t i = 0; i < waits.size(); ++i) {
    const Wait& w = waits[i];
    const ChildResult& run = runs[i];
    SCOPED_TRACE(w.name);
    CheckProgramRun(w.launch, run);
    EXPECT_EQ(run.err, "");
    EXPECT_LT(run.elapsed, 31s);
    if (w.delivered) {
      EXPECT_EQ(run.exit_status, 0) << run.out;
      EXPECT_EQ(run.out, "");
      continue;
    }
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_GE(run.elapsed, 29s);
    const std::string line =
        "Error while doing request: Post \"" + w.url + "\": " + w.cause;
    EXPECT_EQ(run.out.substr(0, line.size()), line) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    if (!w.machine_files.empty()) RemoveMachineFiles(w.machine_files);
  }
  fs::remove_all(scratch);
  const std::string why = WhyNoDnsResponder();
  if (!why.empty()) return SkipOrFail("the name servers' cases: " + why);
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
  settings.deadline = std::chrono::steady_clock::now() + 5000ms;
  const auto start = std::chrono::steady_clock::now();
  const grouppost::Result<http::FinalStatus> outcome =
      http::Client(settings).Post(
          http::PostRequest{endpoint.value(), "tok", "{}"});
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
