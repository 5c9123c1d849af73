// The filter of the binary itself, as it was built and linked: the test
// traces a run of it (the one that GROUPPOST_BINARY names, or the build's),
// and once the run has installed its filter, makes it call what the static
// binary refuses and what every build keeps, in its own process, then lets
// it go on. The static binary's filter refuses socket(AF_UNIX) and
// socket(AF_NETLINK); the default build's keeps them. Signals reach the run
// itself only, which shows that the process id was filled into the
// compiled filter; an ioctl request the list lacks is refused with EPERM,
// a call it does not name (socketpair, pidfd_open) fails with ENOSYS.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string Binary() {
  const char* named = std::getenv("GROUPPOST_BINARY");
  return named != nullptr && *named != '\0' ? named : GROUPPOST_BINARY;
}

// Whether the ELF file at path has no program interpreter: a static binary.
std::optional<bool> IsStatic(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    return std::nullopt;
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    file.seekg(
        static_cast<std::streamoff>(header.e_phoff + i * sizeof(Elf64_Phdr)));
    if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) {
      return std::nullopt;
    }
    if (segment.p_type == PT_INTERP) return false;
  }
  return true;
}

#if defined(__x86_64__)

// One call made in the traced process, and what it returned there.
struct Injected {
  long number;
  std::vector<unsigned long long> args;
  // the argument that points at memory of the run's (below its stack
  // pointer, past the red zone), or -1
  int on_stack = -1;
  long long result = 0;  // the return value, or -errno
};

// Waits for the traced child's next stop; false when it ended instead.
bool NextStop(pid_t child, int* status) {
  return waitpid(child, status, __WALL) == child && WIFSTOPPED(*status);
}

// Resumes child to its next system-call stop, passing on a signal it
// stopped with; false when it ended.
bool ToSyscallStop(pid_t child, __ptrace_syscall_info* info) {
  int signal = 0;
  for (;;) {
    int status = 0;
    if (ptrace(PTRACE_SYSCALL, child, nullptr, signal) != 0 ||
        !NextStop(child, &status)) {
      return false;
    }
    signal = 0;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      return ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof *info, info) > 0;
    }
    if (status >> 16 == 0 && WSTOPSIG(status) != SIGTRAP) {
      signal = WSTOPSIG(status);
    }
  }
}

// Whether the stop info describes is the return of a successful
// prctl(PR_SET_SECCOMP) or seccomp(2): the filter is in force from there.
bool FilterInstalled(const __ptrace_syscall_info& entry,
                     const __ptrace_syscall_info& exit) {
  return exit.op == PTRACE_SYSCALL_INFO_EXIT && exit.exit.rval == 0 &&
         ((entry.entry.nr == SYS_prctl &&
           entry.entry.args[0] == PR_SET_SECCOMP) ||
          entry.entry.nr == SYS_seccomp);
}

// At a system-call entry of child: makes each call of calls in its place,
// and then lets the original call be made again, as if nothing happened.
bool Inject(pid_t child, std::vector<Injected>* calls) {
  user_regs_struct original{};
  if (ptrace(PTRACE_GETREGS, child, nullptr, &original) != 0) return false;
  for (Injected& call : *calls) {
    user_regs_struct regs = original;
    regs.orig_rax = static_cast<unsigned long long>(call.number);
    unsigned long long* const slots[] = {&regs.rdi, &regs.rsi, &regs.rdx,
                                         &regs.r10, &regs.r8,  &regs.r9};
    for (std::size_t i = 0; i < call.args.size(); ++i) *slots[i] = call.args[i];
    if (call.on_stack >= 0) *slots[call.on_stack] = original.rsp - 1024;
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_SETREGS, child, nullptr, &regs) != 0 ||
        !ToSyscallStop(child, &info) || info.op != PTRACE_SYSCALL_INFO_EXIT) {
      return false;
    }
    call.result = info.exit.rval;
    // Back to the syscall instruction (two bytes), with the original
    // number: the original call is entered again.
    regs = original;
    regs.rip -= 2;
    regs.rax = original.orig_rax;
    if (ptrace(PTRACE_SETREGS, child, nullptr, &regs) != 0 ||
        !ToSyscallStop(child, &info) || info.op != PTRACE_SYSCALL_INFO_ENTRY) {
      return false;
    }
  }
  return true;
}

// Waits for child's end, bounded: killed after 10 seconds.
void Reap(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (waitpid(child, nullptr, WNOHANG | __WALL) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, __WALL);
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
}

// Runs binary, which fails to reach a closed loopback port, and makes calls
// in it once its filter is in force. False when the run never installed a
// filter or could not be traced.
bool CallAfterItsLockDown(const std::string& binary,
                          std::vector<Injected>* calls) {
  const pid_t child = fork();
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(quiet, STDOUT_FILENO);  // its one line says only that it failed
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    const char* argv[] = {binary.c_str(),
                          "--api_endpoint",
                          "http://127.0.0.1:1/",
                          "--token",
                          "t",
                          "--group_id",
                          "1",
                          "--text",
                          "hello",
                          nullptr};
    execv(binary.c_str(), const_cast<char* const*>(argv));
    _exit(127);
  }
  if (child < 0) return false;
  int status = 0;
  bool done = NextStop(child, &status) &&
              ptrace(PTRACE_SETOPTIONS, child, nullptr,
                     PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0;
  __ptrace_syscall_info entry{};
  __ptrace_syscall_info info{};
  bool installed = false;
  while (done && !installed && ToSyscallStop(child, &info)) {
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      entry = info;
    } else {
      installed = FilterInstalled(entry, info);
    }
  }
  // The next call's entry: the filter holds for it.
  done = installed && ToSyscallStop(child, &info) &&
         info.op == PTRACE_SYSCALL_INFO_ENTRY && Inject(child, calls);
  if (done) ptrace(PTRACE_DETACH, child, nullptr, 0);
  if (!done) kill(child, SIGKILL);
  Reap(child);
  return done;
}

TEST(ShippedFilter, RefusesWhatTheListLacksInTheBinaryAsBuilt) {
  // Under a wrapper (valgrind, qemu-user, which refuses seccomp filters) the
  // run's calls are the wrapper's: there is nothing of the binary's own to
  // trace, and the compiled programs are checked by CompiledFilter instead.
  const char* wrapper = std::getenv("GROUPPOST_TEST_WRAPPER");
  if (wrapper != nullptr && *wrapper != '\0') {
    GTEST_SKIP() << "under the wrapper " << wrapper << ": not traced";
  }
  const std::string binary = Binary();
  const std::optional<bool> is_static = IsStatic(binary);
  ASSERT_TRUE(is_static.has_value()) << binary << " is no 64-bit ELF file";
  std::cout << binary << (*is_static ? ": static" : ": dynamic") << '\n';
  const auto test_pid = static_cast<unsigned long long>(getpid());
  std::vector<Injected> calls = {
      {SYS_socket, {AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0}},
      {SYS_socket, {AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0}},
      {SYS_socketpair, {AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, 0}, 3},
      {SYS_kill, {test_pid, 0}},
      {SYS_socket, {AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, 0}},
      {SYS_ioctl, {STDIN_FILENO, FS_IOC_SETFLAGS, 0}, 2},
      {SYS_pidfd_open, {test_pid, 0}},
      {SYS_getpid, {}},
  };
  ASSERT_TRUE(CallAfterItsLockDown(binary, &calls));
  const long long unix_socket = calls[0].result;
  const long long inet_socket = calls[1].result;
  const long long pair = calls[2].result;
  const long long signal_test = calls[3].result;
  const long long netlink_socket = calls[4].result;
  if (*is_static) {
    EXPECT_EQ(unix_socket, -EPERM);
    EXPECT_EQ(netlink_socket, -EPERM);
  } else {
    EXPECT_GE(unix_socket, 0) << std::strerror(static_cast<int>(-unix_socket));
    EXPECT_GE(netlink_socket, 0)
        << std::strerror(static_cast<int>(-netlink_socket));
  }
  EXPECT_GE(inet_socket, 0) << std::strerror(static_cast<int>(-inet_socket));
  EXPECT_EQ(pair, -ENOSYS);
  EXPECT_EQ(signal_test, -EPERM);
  EXPECT_EQ(calls[5].result, -EPERM);   // FS_IOC_SETFLAGS
  EXPECT_EQ(calls[6].result, -ENOSYS);  // pidfd_open
  EXPECT_GT(calls[7].result, 0);        // the run goes on as before
}

#else

TEST(ShippedFilter, RefusesWhatTheListLacksInTheBinaryAsBuilt) {
  GTEST_SKIP() << "the test traces x86-64 system calls only";
}

#endif

}  // namespace
