// The token reaches the server's Authorization header and nowhere else: not
// the output of any run, not the running process's command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "grouppost_run.h"
#include "support/child_process.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::ProgramSpec;
using grouppost::e2e::RefusingPort;
using grouppost::e2e::RunProgram;
using grouppost::e2e::Scaled;
using namespace std::chrono_literals;

const std::string kToken = "S3cret-Tok3n";

TEST(Token, NeverPrinted) {
  TestServer server;
  server.Serve(Script{{Reply(500), Reply(302), Reply(200)}});
  const RefusingPort refusing;
  const std::string endpoint = server.Origin() + "/";
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exit_status;
  };
  // The first three rows meet the server's three steps in order.
  const Case cases[] = {
      {"status 500", MessageArgs(endpoint, kToken), 1},
      {"302 without Location", MessageArgs(endpoint, kToken), 1},
      {"success", MessageArgs(endpoint, kToken), 0},
      {"refused", MessageArgs(refused, kToken), 1},
      {"token in the endpoint's password",
       MessageArgs("http://u:" + kToken + "@" + refused.substr(7), kToken), 1},
      {"unparsable endpoint", MessageArgs("http://[::1", kToken), 2},
      {"attached token after --text", {"--text", "--token=" + kToken}, 2},
      {"token where --text wants its value",
       {"--token", "x", "--text", "--token=" + kToken},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult run = RunProgram(c.args);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.out.find(kToken), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(kToken), std::string::npos) << run.err;
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(Token, HiddenFromTheCommandLineWhileTheRunWaits) {
  if (grouppost::e2e::RunsWrapped()) {
    GTEST_SKIP()
        << "under a wrapper (valgrind, an emulator), /proc/PID/cmdline "
           "is the wrapper's command line, which the program cannot "
           "scrub";
  }
  const std::vector<std::vector<std::string>> token_forms = {
      {"--token", kToken},
      {"--token=" + kToken},
  };
  for (const std::vector<std::string>& form : token_forms) {
    SCOPED_TRACE(form[0]);
    TestServer server;
    server.Serve(Script{{Hold(Reply(200))}});
    std::vector<std::string> args = {"--api_endpoint", server.Origin() + "/",
                                     "--group_id",     "1",
                                     "--text",         "hi"};
    args.insert(args.begin() + 2, form.begin(), form.end());
    const ChildSpec launch = ProgramSpec(args);
    Child child(launch);
    ASSERT_GT(child.pid(), 0);

    ASSERT_TRUE(server.WaitForRequests(1, Scaled(10s)));
    const std::string command_line =
        ReadFile("/proc/" + std::to_string(child.pid()) + "/cmdline");
    server.Release();
    const ChildResult run = child.Wait();
    grouppost::e2e::CheckProgramRun(launch, run);

    EXPECT_FALSE(command_line.empty());
    EXPECT_EQ(command_line.find(kToken), std::string::npos) << command_line;
    EXPECT_EQ(server.requests()[0].header("Authorization"), "bearer=" + kToken);
    EXPECT_EQ(run.exit_status, 0);
  }
}

// The first of path and the directories above it that a user other than the
// owner cannot pass through (or, for path itself, read and run); nullopt
// when there is none.
std::optional<std::string> ClosedToOthers(const std::filesystem::path& path) {
  for (std::filesystem::path part = path;; part = part.parent_path()) {
    struct stat info = {};
    const mode_t needed = part == path ? (S_IROTH | S_IXOTH) : S_IXOTH;
    if (stat(part.c_str(), &info) != 0 || (info.st_mode & needed) != needed) {
      return part.string();
    }
    if (part == part.root_path()) return std::nullopt;
  }
}

// A copy of the program under test in a fresh folder of its own below /tmp,
// which every user may pass through and run: the build tree may sit in a
// folder closed to others (a fresh clone in CI does). Removed when it goes.
class CopyForEveryone {
 public:
  explicit CopyForEveryone(const std::filesystem::path& program) {
    namespace fs = std::filesystem;
    std::string folder = "/tmp/grouppost-copy-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
      error_ = "mkdtemp: " + std::string(std::strerror(errno));
      return;
    }
    folder_ = folder;
    constexpr fs::perms kEveryoneRuns =
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
        fs::perms::others_read | fs::perms::others_exec;
    std::error_code failure;
    const fs::path copy = folder_ / program.filename();
    fs::permissions(folder_, kEveryoneRuns, failure);
    if (!failure) fs::copy_file(program, copy, failure);
    if (!failure) fs::permissions(copy, kEveryoneRuns, failure);
    if (failure) {
      error_ = "copying " + program.string() + ": " + failure.message();
      return;
    }
    path_ = copy.string();
  }
  ~CopyForEveryone() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  CopyForEveryone(const CopyForEveryone&) = delete;
  CopyForEveryone& operator=(const CopyForEveryone&) = delete;

  const std::string& path() const { return path_; }  // empty on failure
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path folder_;
  std::string path_;
  std::string error_;
};

// The kernel gives the files under /proc/PID of a process that is not
// dumpable to root. So while a run started as an unprivileged user waits for
// its answer, its status file must belong to root, though its uid is not.
TEST(Token, RunIsNotDumpable) {
  constexpr const char* kSetpriv = "/usr/bin/setpriv";
  TestServer server;
  server.Serve(Script{{Hold(Reply(200))}});
  const std::vector<std::string> args =
      MessageArgs(server.Origin() + "/", kToken);
  ChildSpec launch = ProgramSpec(args);
  std::optional<CopyForEveryone> copy;
  if (geteuid() == 0) {
    // As root, every /proc file is root's anyway: the run drops to nobody,
    // who runs a copy that it can reach wherever the build tree lies, and
    // without the wrapper, whose own files (valgrind's suppressions) may lie
    // where nobody cannot read them. An emulator stays: a binary for another
    // machine runs only through it, and it hands the program's prctl to the
    // kernel. setpriv comes with util-linux, which every Debian system has.
    ASSERT_EQ(access(kSetpriv, X_OK), 0) << kSetpriv << " missing";
    copy.emplace(grouppost::e2e::ProgramUnderTest());
    ASSERT_EQ(copy->error(), "");
    ASSERT_EQ(ClosedToOthers(copy->path()), std::nullopt);
    launch.program = kSetpriv;
    launch.argv = {kSetpriv, "--reuid=nobody", "--regid=nogroup",
                   "--clear-groups", "--"};
    if (grouppost::e2e::RunsUnderEmulation()) {
      const std::vector<std::string> emulator =
          grouppost::e2e::WrapperCommand();
      launch.argv.insert(launch.argv.end(), emulator.begin(), emulator.end());
    }
    launch.argv.push_back(copy->path());
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  }
  Child child(launch);
  ASSERT_GT(child.pid(), 0);

  ASSERT_TRUE(server.WaitForRequests(1, Scaled(10s)));
  const std::string proc = "/proc/" + std::to_string(child.pid());
  struct stat info = {};
  const bool found = stat((proc + "/status").c_str(), &info) == 0;
  const std::string status = ReadFile(proc + "/status");
  server.Release();
  const ChildResult run = child.Wait();
  grouppost::e2e::CheckProgramRun(launch, run);

  ASSERT_TRUE(found);
  EXPECT_EQ(info.st_uid, 0u);
  const std::string uid = geteuid() == 0 ? "65534" : std::to_string(getuid());
  EXPECT_NE(status.find("\nUid:\t" + uid + "\t"), std::string::npos) << status;
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
}

TEST(Token, ByteNotAllowedInAHeaderFailsBeforeSending) {
  // The token's printable halves, around the byte under test: neither may
  // show in the output, whatever the message says about the header.
  const std::string left = "Left-half-of-the-token";
  const std::string right = "right-half-of-the-token";
  struct Case {
    std::string token;
    bool sent;
  };
  const Case cases[] = {
      {left + "\x01" + right, false}, {left + "\r" + right, false},
      {left + "\n" + right, false},   {left + "\x7f" + right, false},
      {left + "\t" + right, true},  // a tab may stand in a header value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.token));
    TestServer server;
    server.Serve(Script{{Reply(200)}});
    const std::string endpoint = server.Origin() + "/";
    const ChildResult run = RunProgram(MessageArgs(endpoint, c.token));
    if (c.sent) {
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.out, "");
      ASSERT_EQ(server.requests().size(), 1u);
      EXPECT_EQ(server.requests()[0].header("Authorization"),
                "bearer=" + c.token);
      continue;
    }
    EXPECT_EQ(run.exit_status, 1);
    // The header is named; no part of its value shows.
    EXPECT_EQ(run.out, "Error while doing request: Post \"" + endpoint +
                           "\": the \"Authorization\" header value holds a "
                           "byte that may not stand in a header\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(server.WaitForRequests(1, 200ms));
  }
}

}  // namespace
