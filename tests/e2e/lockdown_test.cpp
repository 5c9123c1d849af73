// While a server holds the answer, the running program is locked down: no
// new privileges, no capability left (as root too) and a seccomp filter (its
// Landlock domain shows in no /proc file). Under a wrapper (valgrind, an
// emulator), which refuses some steps, the test says what it saw and passes:
// the run must still succeed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "grouppost_run.h"
#include "support/child_process.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using grouppost::e2e::CheckProgramRun;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::ProgramSpec;
using grouppost::e2e::RunsWrapped;
using grouppost::e2e::Scaled;
using grouppost::e2e::TlsServerConfig;
using namespace std::chrono_literals;

// The value of the field name ("Seccomp") in /proc/PID/status; empty when
// the file or the field is missing.
std::string StatusField(int pid, const std::string& name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  const std::string wanted = name + ":\t";
  for (std::string line; std::getline(file, line);) {
    if (line.rfind(wanted, 0) == 0) return line.substr(wanted.size());
  }
  return "";
}

// The capability sets that a locked-down run holds empty; the bounding set
// only where it may drop it (as root).
std::vector<std::string> EmptiedSets() {
  std::vector<std::string> sets = {"CapInh", "CapPrm", "CapEff", "CapAmb"};
  if (geteuid() == 0) sets.push_back("CapBnd");
  return sets;
}

struct HeldRun {
  std::string no_new_privs;
  std::string seccomp;
  std::vector<std::string> capabilities;  // EmptiedSets()'s, in order
  ChildResult run;
};

// Starts launch, which posts to server, reads its status while the server
// holds the request, then lets the answer go and waits for the run.
HeldRun RunWhileHeld(const ChildSpec& launch, TestServer& server) {
  HeldRun held;
  Child child(launch);
  if (child.pid() <= 0 || !server.WaitForRequests(1, Scaled(10s))) {
    held.run = child.Wait();
    return held;
  }
  held.no_new_privs = StatusField(child.pid(), "NoNewPrivs");
  held.seccomp = StatusField(child.pid(), "Seccomp");
  for (const std::string& set : EmptiedSets()) {
    held.capabilities.push_back(StatusField(child.pid(), set));
  }
  server.Release();
  held.run = child.Wait();
  CheckProgramRun(launch, held.run);
  return held;
}

TEST(LockedRun, InForceWhileTheServerHoldsTheAnswer) {
  for (const Transport transport : {Transport::kPlain, Transport::kTls}) {
    SCOPED_TRACE(transport == Transport::kTls ? "https" : "http");
    TestServer server(TlsServerConfig({{"127.0.0.1", 0, transport}}));
    ASSERT_EQ(server.setup_error(), "");
    server.Serve(Script{{Hold(Reply(200))}});

    const HeldRun held =
        RunWhileHeld(ProgramSpec(MessageArgs(server.Origin() + "/")), server);

    EXPECT_EQ(held.run.exit_status, 0) << held.run.out << held.run.err;
    EXPECT_EQ(held.run.out, "");
    EXPECT_EQ(held.run.err, "");
    if (RunsWrapped()) {
      std::cout << "under the wrapper: NoNewPrivs " << held.no_new_privs
                << ", Seccomp " << held.seccomp << '\n';
      continue;
    }
    EXPECT_EQ(held.no_new_privs, "1");
    EXPECT_EQ(held.seccomp, "2");
    EXPECT_EQ(held.capabilities, std::vector<std::string>(EmptiedSets().size(),
                                                          "0000000000000000"));
  }
}

// On a kernel without Landlock the run goes on and delivers, with the rest
// of the lock-down in place.
TEST(LockedRun, WithoutLandlockTheRunSucceeds) {
  TestServer server;
  server.Serve(Script{{Hold(Reply(200))}});
  ChildSpec launch = ProgramSpec(MessageArgs(server.Origin() + "/"));
  launch.argv.insert(launch.argv.begin(), GROUPPOST_WITHOUT_LANDLOCK);
  launch.argv[1] = launch.program;  // the path, which it runs with execv
  launch.program = GROUPPOST_WITHOUT_LANDLOCK;

  const HeldRun held = RunWhileHeld(launch, server);

  EXPECT_EQ(held.run.exit_status, 0) << held.run.out << held.run.err;
  EXPECT_EQ(held.run.out, "");
  EXPECT_EQ(held.run.err, "");
  ASSERT_EQ(server.requests().size(), 1u);
  if (!RunsWrapped()) {
    EXPECT_EQ(held.seccomp, "2");
  }
}

}  // namespace
