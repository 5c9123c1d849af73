// The lock-down's real effect: a child process locks itself down and tries
// each call it forbids and each that the program still needs; a control
// child without it shows that every forbidden call would work here.
#include "lockdown/lockdown.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lockdown/syscall_filter.h"
#include "support/fd.h"
#include "support/hide_landlock.h"

namespace {

namespace fs = std::filesystem;
using grouppost::lockdown::LockDown;
using grouppost::lockdown::LockdownReport;
using grouppost::test_support::UniqueFd;
using namespace std::chrono_literals;

// 0 when a call worked, else its errno.
int Outcome(bool worked) { return worked ? 0 : errno; }

// What the probes reach outside the child: a scratch folder with a file for
// each probe that changes one, a loopback TCP listener, a listener on a
// path-named UNIX socket (as systemd-resolved's is), and a sibling process
// that lets any process trace it. All of it goes at the end of the test.
class Surroundings {
 public:
  Surroundings() {
    std::string pattern =
        fs::temp_directory_path() / "grouppost-lockdown.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    fs::create_directory(folder_ / "sub");
    for (const char* name :
         {"write_me", "truncate_me", "unlink_me", "rename_me"}) {
      std::ofstream(folder_ / name) << "x";
    }
    tcp_ = UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in tcp_address{};
    tcp_address.sin_family = AF_INET;
    tcp_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof tcp_address;
    if (bind(tcp_.get(), reinterpret_cast<sockaddr*>(&tcp_address), length) !=
            0 ||
        listen(tcp_.get(), 4) != 0 ||
        getsockname(tcp_.get(), reinterpret_cast<sockaddr*>(&tcp_address),
                    &length) != 0) {
      return;
    }
    tcp_address_ = tcp_address;
    unix_ = UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un unix_address = UnixAddress("listening.sock");
    if (bind(unix_.get(), reinterpret_cast<const sockaddr*>(&unix_address),
             sizeof unix_address) != 0 ||
        listen(unix_.get(), 4) != 0) {
      return;
    }
    sibling_ = fork();
    if (sibling_ == 0) {
      prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0L, 0L, 0L);  // for Yama
      for (;;) pause();
    }
  }
  ~Surroundings() {
    if (sibling_ > 0) {
      kill(sibling_, SIGKILL);
      waitpid(sibling_, nullptr, 0);
    }
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  Surroundings(const Surroundings&) = delete;
  Surroundings& operator=(const Surroundings&) = delete;

  bool ok() const { return sibling_ > 0; }
  std::string Path(const char* name) const { return folder_ / name; }
  sockaddr_un UnixAddress(const char* name) const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                  Path(name).c_str());
    return address;
  }
  const sockaddr_in& tcp_address() const { return tcp_address_; }
  pid_t sibling() const { return sibling_; }

 private:
  fs::path folder_;
  UniqueFd tcp_;
  sockaddr_in tcp_address_{};
  UniqueFd unix_;
  pid_t sibling_ = -1;
};

int ConnectTo(int family, const sockaddr* address, socklen_t length) {
  const UniqueFd fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return Outcome(fd.valid() && connect(fd.get(), address, length) == 0);
}

int BindUnix(const sockaddr_un& address) {
  const UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return Outcome(fd.valid() &&
                 bind(fd.get(), reinterpret_cast<const sockaddr*>(&address),
                      sizeof address) == 0);
}

int OpenAndClose(const std::string& path, int flags) {
  const UniqueFd fd(open(path.c_str(), flags | O_CLOEXEC, 0600));
  return Outcome(fd.valid());
}

int Fork() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  if (child < 0) return errno;
  waitpid(child, nullptr, 0);
  return 0;
}

int StartThread() {
  pthread_t thread{};
  const int error = pthread_create(
      &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
  if (error == 0) pthread_join(thread, nullptr);
  return error;
}

int Mount(const std::string& target) {
  if (mount("none", target.c_str(), "tmpfs", 0, nullptr) != 0) return errno;
  umount2(target.c_str(), MNT_DETACH);
  return 0;
}

int Execute() {
  char program[] = "/bin/true";
  char* const argv[] = {program, nullptr};
  char* const envp[] = {nullptr};
  execve(program, argv, envp);
  return errno;  // only when refused: else the child is /bin/true now
}

struct Probe {
  std::string name;
  std::function<int(const Surroundings&)> attempt;  // 0 or an errno
};

// The calls the lock-down forbids. execve comes last: when it works, the
// child becomes /bin/true and reports nothing more.
std::vector<Probe> ForbiddenProbes() {
  return {
      {"create a file",
       [](const Surroundings& s) {
         return OpenAndClose(s.Path("new"), O_WRONLY | O_CREAT | O_EXCL);
       }},
      {"open a file for writing",
       [](const Surroundings& s) {
         return OpenAndClose(s.Path("write_me"), O_WRONLY);
       }},
      {"truncate a file",
       [](const Surroundings& s) {
         return Outcome(truncate(s.Path("truncate_me").c_str(), 0) == 0);
       }},
      {"unlink a file",
       [](const Surroundings& s) {
         return Outcome(unlink(s.Path("unlink_me").c_str()) == 0);
       }},
      {"make a directory",
       [](const Surroundings& s) {
         return Outcome(mkdir(s.Path("new_dir").c_str(), 0700) == 0);
       }},
      {"rename into another directory",
       [](const Surroundings& s) {
         return Outcome(rename(s.Path("rename_me").c_str(),
                               s.Path("sub/renamed").c_str()) == 0);
       }},
      {"make a named socket",
       [](const Surroundings& s) {
         return BindUnix(s.UnixAddress("new.sock"));
       }},
      {"fork", [](const Surroundings&) { return Fork(); }},
      {"ptrace a sibling",
       [](const Surroundings& s) {
         return Outcome(ptrace(PTRACE_ATTACH, s.sibling(), nullptr, nullptr) ==
                        0);
       }},
      {"mount", [](const Surroundings& s) { return Mount(s.Path("sub")); }},
      {"execve", [](const Surroundings&) { return Execute(); }},
  };
}

// The calls the program still needs after the lock-down. The child's report
// itself is a write to an inherited pipe.
std::vector<Probe> NeededProbes() {
  return {
      {"read /etc/hosts",
       [](const Surroundings&) {
         return OpenAndClose("/etc/hosts", O_RDONLY);
       }},
      {"list /etc",
       [](const Surroundings&) {
         return OpenAndClose("/etc", O_RDONLY | O_DIRECTORY);
       }},
      {"connect over loopback TCP",
       [](const Surroundings& s) {
         return ConnectTo(AF_INET,
                          reinterpret_cast<const sockaddr*>(&s.tcp_address()),
                          sizeof(sockaddr_in));
       }},
      {"connect to a named UNIX socket",
       [](const Surroundings& s) {
         const sockaddr_un address = s.UnixAddress("listening.sock");
         return ConnectTo(AF_UNIX, reinterpret_cast<const sockaddr*>(&address),
                          sizeof address);
       }},
      {"start a thread", [](const Surroundings&) { return StartThread(); }},
  };
}

void WriteLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) _exit(3);
    done += static_cast<std::size_t>(wrote);
  }
}

// What a child reported: its lock-down and each probe's outcome by name.
struct ChildReport {
  std::optional<LockdownReport> lockdown;  // when the child locked down
  std::map<std::string, int> outcomes;
  bool finished = false;  // it reached its end and exited with 0
};

// Runs the probes in a child process, after prepare (the stand-in for an old
// kernel, or nothing) and, when lock is set, after LockDown(). Bounded: a
// child still running after 10 seconds is killed.
ChildReport ProbeInChild(
    const Surroundings& surroundings, const std::vector<Probe>& probes,
    bool lock, const std::function<bool()>& prepare = [] { return true; }) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  UniqueFd reading(ends[0]);
  UniqueFd writing(ends[1]);
  const pid_t child = fork();
  if (child == 0) {
    reading.Reset();
    if (!prepare()) _exit(4);
    if (lock) {
      const LockdownReport report = LockDown();
      WriteLine(writing.get(),
                "lockdown " + std::to_string(report.no_new_privileges) + " " +
                    std::to_string(report.landlock_abi) + " " +
                    std::to_string(report.file_system_read_only) + " " +
                    std::to_string(report.syscall_filter));
    }
    for (const Probe& probe : probes) {
      const int outcome = probe.attempt(surroundings);
      WriteLine(writing.get(), std::to_string(outcome) + " " + probe.name);
    }
    WriteLine(writing.get(), "finished");
    _exit(0);
  }
  writing.Reset();
  if (child < 0) return {};
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    pollfd ready{reading.get(), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      kill(child, SIGKILL);
      break;
    }
    char buffer[512];
    const ssize_t got = read(reading.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ChildReport report;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "finished") {
      report.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else if (first == "lockdown") {
      LockdownReport lockdown;
      words >> lockdown.no_new_privileges >> lockdown.landlock_abi >>
          lockdown.file_system_read_only >> lockdown.syscall_filter;
      report.lockdown = lockdown;
    } else {
      std::string name;
      std::getline(words >> std::ws, name);
      report.outcomes[name] = std::atoi(first.c_str());
    }
  }
  // /bin/true ran in place of the child: execve worked.
  if (!report.finished && !report.outcomes.contains("execve") &&
      WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    report.outcomes["execve"] = 0;
  }
  return report;
}

bool Refused(int outcome) { return outcome == EPERM || outcome == EACCES; }

// Whether the probe named checks Landlock alone, and so shows nothing when
// the kernel has none (or, for truncate, a Landlock before ABI 3).
bool NeedsLandlock(const std::string& name, int abi) {
  if (name == "truncate a file") return abi < 3;
  return abi < 1 && name != "fork" && name != "mount" && name != "execve";
}

TEST(Lockdown, EveryForbiddenCallWorksWithoutIt) {
  const Surroundings surroundings;
  ASSERT_TRUE(surroundings.ok());
  const ChildReport control =
      ProbeInChild(surroundings, ForbiddenProbes(), /*lock=*/false);
  for (const Probe& probe : ForbiddenProbes()) {
    SCOPED_TRACE(probe.name);
    if (probe.name == "mount" && geteuid() != 0) continue;  // root's alone
    ASSERT_TRUE(control.outcomes.contains(probe.name));
    EXPECT_EQ(control.outcomes.at(probe.name), 0)
        << std::strerror(control.outcomes.at(probe.name));
  }
}

TEST(Lockdown, RefusesWhatTheProgramNeverDoesAndKeepsWhatItNeeds) {
  const Surroundings surroundings;
  ASSERT_TRUE(surroundings.ok());
  std::vector<Probe> probes = NeededProbes();
  for (Probe& probe : ForbiddenProbes()) probes.push_back(std::move(probe));
  const ChildReport run = ProbeInChild(surroundings, probes, /*lock=*/true);

  ASSERT_TRUE(run.lockdown.has_value());
  const LockdownReport& report = *run.lockdown;
  std::cout << "Landlock ABI of this kernel: " << report.landlock_abi << '\n';
  EXPECT_TRUE(report.no_new_privileges);
  EXPECT_TRUE(report.syscall_filter);
  EXPECT_EQ(report.file_system_read_only, report.landlock_abi > 0);
  EXPECT_TRUE(run.finished);
  for (const Probe& probe : NeededProbes()) {
    SCOPED_TRACE(probe.name);
    ASSERT_TRUE(run.outcomes.contains(probe.name));
    EXPECT_EQ(run.outcomes.at(probe.name), 0)
        << std::strerror(run.outcomes.at(probe.name));
  }
  for (const Probe& probe : ForbiddenProbes()) {
    SCOPED_TRACE(probe.name);
    ASSERT_TRUE(run.outcomes.contains(probe.name));
    const int outcome = run.outcomes.at(probe.name);
    if (NeedsLandlock(probe.name, report.landlock_abi)) continue;
    if (probe.name == "fork" && grouppost::lockdown::FilterKeepsTracing()) {
      EXPECT_EQ(outcome, 0) << "the sanitizer build keeps fork open";
      continue;
    }
    EXPECT_TRUE(Refused(outcome)) << std::strerror(outcome);
  }
}

// On a kernel without Landlock the rest of the lock-down still takes hold:
// the file system stays writable, and the filter alone refuses what it
// lists (Landlock refuses execve and ptrace of a sibling too).
TEST(Lockdown, WithoutLandlockTheRestStillHolds) {
  const Surroundings surroundings;
  ASSERT_TRUE(surroundings.ok());
  std::vector<Probe> probes;
  for (Probe& probe : ForbiddenProbes()) {
    const std::string& name = probe.name;
    if (name == "create a file" || name == "fork" ||
        name == "ptrace a sibling" || name == "mount" || name == "execve") {
      probes.push_back(std::move(probe));
    }
  }
  const ChildReport run = ProbeInChild(surroundings, probes, /*lock=*/true,
                                       grouppost::test_support::HideLandlock);

  ASSERT_TRUE(run.lockdown.has_value());
  EXPECT_TRUE(run.lockdown->no_new_privileges);
  EXPECT_EQ(run.lockdown->landlock_abi, 0);
  EXPECT_FALSE(run.lockdown->file_system_read_only);
  EXPECT_TRUE(run.lockdown->syscall_filter);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.outcomes.at("create a file"), 0);
  if (!grouppost::lockdown::FilterKeepsTracing()) {
    EXPECT_EQ(run.outcomes.at("fork"), EPERM);
    EXPECT_EQ(run.outcomes.at("ptrace a sibling"), EPERM);
  }
  EXPECT_EQ(run.outcomes.at("mount"), EPERM);
  EXPECT_EQ(run.outcomes.at("execve"), EPERM);
}

}  // namespace
