// The compiled programs of both architectures, run here through a classic
// BPF interpreter over a table of calls: qemu-user refuses to install a
// seccomp filter, so an aarch64 binary's program is checked this way on any
// machine. The call numbers are written out from the kernel's own tables
// (arch/x86/entry/syscalls/syscall_64.tbl, include/uapi/asm-generic/
// unistd.h), not taken from the generator's libseccomp, and each verdict
// from what the lock-down promises, not from the generator's rules. The
// process id is filled in as InstallSyscallFilter does.
#include "lockdown/compiled_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace grouppost::lockdown {
namespace for_x86_64 {
const CompiledFilter& CompiledFilterFor(bool, bool);
}
namespace for_aarch64 {
const CompiledFilter& CompiledFilterFor(bool, bool);
}
}  // namespace grouppost::lockdown

namespace {

using namespace grouppost::lockdown;

constexpr std::uint32_t kPid = 4242;

// What the kernel's classic BPF interpreter returns for data, for the
// instructions the generator emits; nullopt for any other.
std::optional<std::uint32_t> Run(const std::vector<sock_filter>& program,
                                 const seccomp_data& data) {
  std::uint32_t a = 0;
  for (std::size_t pc = 0; pc < program.size(); ++pc) {
    const sock_filter& op = program[pc];
    switch (op.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (op.k % 4 != 0 || op.k + 4 > sizeof data) return std::nullopt;
        std::memcpy(&a, reinterpret_cast<const char*>(&data) + op.k, 4);
        break;
      case BPF_JMP | BPF_JA:
        pc += op.k;
        break;
      case BPF_JMP | BPF_JEQ | BPF_K:
        pc += a == op.k ? op.jt : op.jf;
        break;
      case BPF_JMP | BPF_JGE | BPF_K:
        pc += a >= op.k ? op.jt : op.jf;
        break;
      case BPF_JMP | BPF_JSET | BPF_K:
        pc += (a & op.k) != 0 ? op.jt : op.jf;
        break;
      case BPF_RET | BPF_K:
        return op.k;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;  // fell off the end, which the kernel refuses
}

constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kEperm = SECCOMP_RET_ERRNO | EPERM;
constexpr std::uint32_t kEnosys = SECCOMP_RET_ERRNO | ENOSYS;
constexpr std::uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
constexpr std::uint32_t kSame = 1;  // as the default build's program
constexpr long kNone = -1;          // the architecture lacks the call
constexpr std::uint64_t kHigh = 1ULL << 32;
constexpr std::uint64_t kThread =
    CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD |
    CLONE_SYSVSEM | CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;

// One call with its arguments, and what each program answers: the default
// build's, the static binary's and the sanitizer build's.
struct Case {
  const char* name;
  long x86_64;
  long aarch64;
  std::vector<std::uint64_t> args;
  std::uint32_t dynamic;
  std::uint32_t static_binary = kSame;
  std::uint32_t traced = kSame;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // what every post lives on
      {"read", 0, 63, {}, kAllow},
      {"write", 1, 64, {}, kAllow},
      {"close", 3, 57, {}, kAllow},
      {"mmap", 9, 222, {}, kAllow},
      {"futex", 202, 98, {}, kAllow},
      {"ppoll", 271, 73, {}, kAllow},
      {"poll", 7, kNone, {}, kAllow},
      {"getpid", 39, 172, {}, kAllow},
      {"getrandom", 318, 278, {}, kAllow},
      {"connect", 42, 203, {}, kAllow},
      {"sendto", 44, 206, {}, kAllow},
      {"recvfrom", 45, 207, {}, kAllow},
      {"rt_sigreturn", 15, 139, {}, kAllow},
      {"exit_group", 231, 94, {}, kAllow},
      {"getdents64", 217, 61, {}, kAllow},
      {"writev", 20, 66, {}, kAllow},
      // open and openat, for reading only
      {"openat O_RDONLY", 257, 56, {0, 0, O_RDONLY | O_CLOEXEC}, kAllow},
      {"openat O_DIRECTORY", 257, 56, {0, 0, O_DIRECTORY}, kAllow},
      {"openat O_WRONLY", 257, 56, {0, 0, O_WRONLY}, kEperm},
      {"openat O_RDWR", 257, 56, {0, 0, O_RDWR | O_CLOEXEC}, kEperm},
      {"openat O_CREAT", 257, 56, {0, 0, O_CREAT}, kEperm},
      {"openat O_TRUNC", 257, 56, {0, 0, O_TRUNC}, kEperm},
      {"openat O_TMPFILE", 257, 56, {0, 0, O_TMPFILE | O_WRONLY}, kEperm},
      {"open O_RDONLY", 2, kNone, {0, O_RDONLY}, kEnosys, kSame, kAllow},
      {"open O_WRONLY", 2, kNone, {0, O_WRONLY}, kEnosys, kSame, kEperm},
      // clone for a thread only, but in the sanitizer build
      {"clone a thread", 56, 220, {kThread}, kAllow},
      {"clone a thread in a new UTS namespace",
       56,
       220,
       {kThread | CLONE_NEWUTS},
       kEperm,
       kSame,
       kAllow},
      {"clone a thread in a new network namespace",
       56,
       220,
       {kThread | CLONE_NEWNET},
       kEperm,
       kSame,
       kAllow},
      {"clone a process", 56, 220, {SIGCHLD}, kEperm, kSame, kAllow},
      {"clone with CLONE_VFORK",
       56,
       220,
       {CLONE_VM | CLONE_VFORK | SIGCHLD},
       kEperm,
       kSame,
       kAllow},
      {"clone3", 435, 435, {}, kEnosys},
      {"fork", 57, kNone, {}, kEnosys},
      {"vfork", 58, kNone, {}, kEnosys},
      {"execve", 59, 221, {}, kEnosys},
      {"ptrace", 101, 117, {}, kEnosys, kSame, kAllow},
      {"wait4", 61, 260, {}, kEnosys, kSame, kAllow},
      {"sigaltstack", 131, 132, {}, kEnosys, kSame, kAllow},
      // ioctl: three requests, read as 32 bits
      {"ioctl FIONBIO", 16, 29, {0, FIONBIO}, kAllow},
      {"ioctl FIONREAD", 16, 29, {0, FIONREAD}, kAllow},
      {"ioctl TCGETS", 16, 29, {0, TCGETS}, kAllow},
      {"ioctl TIOCSTI", 16, 29, {0, TIOCSTI}, kEperm},
      {"ioctl TIOCSTI with bits above 32",
       16,
       29,
       {0, kHigh | TIOCSTI},
       kEperm},
      {"ioctl TIOCSETD", 16, 29, {0, TIOCSETD}, kEperm},
      {"ioctl FS_IOC_SETFLAGS", 16, 29, {0, FS_IOC_SETFLAGS}, kEperm},
      {"ioctl FS_IOC_FSSETXATTR", 16, 29, {0, FS_IOC_FSSETXATTR}, kEperm},
      // fcntl: nothing that signals another process
      {"fcntl F_GETFL", 72, 25, {0, F_GETFL}, kAllow},
      {"fcntl F_SETFL O_NONBLOCK", 72, 25, {0, F_SETFL, O_NONBLOCK}, kAllow},
      {"fcntl F_SETFL O_ASYNC",
       72,
       25,
       {0, F_SETFL, O_NONBLOCK | O_ASYNC},
       kEperm},
      {"fcntl F_DUPFD_CLOEXEC", 72, 25, {0, F_DUPFD_CLOEXEC}, kAllow},
      {"fcntl F_SETOWN", 72, 25, {0, F_SETOWN, kPid + 1}, kEperm},
      {"fcntl F_SETOWN with bits above 32",
       72,
       25,
       {0, kHigh | F_SETOWN},
       kEperm},
      {"fcntl F_SETOWN_EX", 72, 25, {0, F_SETOWN_EX}, kEperm},
      {"fcntl F_SETSIG", 72, 25, {0, F_SETSIG, SIGTERM}, kEperm},
      {"fcntl F_SETLEASE", 72, 25, {0, F_SETLEASE}, kEperm},
      {"fcntl F_NOTIFY", 72, 25, {0, F_NOTIFY}, kEperm},
      // socket: TCP and UDP over IPv4 and IPv6; the default build's name
      // service adds UNIX and netlink sockets
      {"socket AF_INET", 41, 198, {AF_INET}, kAllow},
      {"socket AF_INET6", 41, 198, {AF_INET6}, kAllow},
      {"socket AF_UNIX", 41, 198, {AF_UNIX}, kAllow, kEperm},
      {"socket AF_UNIX with bits above 32",
       41,
       198,
       {kHigh | AF_UNIX},
       kAllow,
       kEperm},
      {"socket AF_NETLINK", 41, 198, {AF_NETLINK}, kAllow, kEperm},
      {"socket AF_PACKET", 41, 198, {AF_PACKET}, kEperm},
      {"socket AF_VSOCK", 41, 198, {AF_VSOCK}, kEperm},
      {"bind", 49, 200, {}, kAllow, kEnosys},
      {"socketpair", 53, 199, {AF_UNIX}, kEnosys},
      // signals and limits: the process itself only
      {"kill itself", 62, 129, {kPid}, kAllow},
      {"kill another", 62, 129, {kPid + 1}, kEperm},
      {"kill its group", 62, 129, {0}, kEperm},
      {"kill every process", 62, 129, {~0ULL}, kEperm},
      {"kill itself with bits above 32", 62, 129, {kHigh | kPid}, kEperm},
      {"tkill another", 200, 130, {kPid + 1}, kEperm},
      {"tgkill itself", 234, 131, {kPid, kPid + 7}, kAllow},
      {"tgkill another", 234, 131, {kPid + 1}, kEperm},
      {"rt_sigqueueinfo another", 129, 138, {kPid + 1}, kEperm},
      {"rt_tgsigqueueinfo another", 297, 240, {kPid + 1}, kEperm},
      {"prlimit64 of itself", 302, 261, {kPid}, kAllow},
      {"prlimit64 of the caller", 302, 261, {0}, kAllow},
      {"prlimit64 of another", 302, 261, {kPid + 1}, kEperm},
      {"prlimit64 with bits above 32", 302, 261, {kHigh}, kEperm},
      {"setpriority", 141, 140, {}, kEnosys},
      {"sched_setaffinity", 203, 122, {}, kEnosys},
      {"sched_setscheduler", 144, 119, {}, kEnosys},
      {"sched_setattr", 314, 274, {}, kEnosys},
      // the routes past the deny-list, and what root alone may do
      {"pidfd_open", 434, 434, {}, kEnosys},
      {"pidfd_getfd", 438, 438, {}, kEnosys},
      {"pidfd_send_signal", 424, 424, {}, kEnosys},
      {"mq_unlink", 241, 181, {}, kEnosys},
      {"reboot", 169, 142, {}, kEnosys},
      {"sethostname", 170, 161, {}, kEnosys},
      {"settimeofday", 164, 170, {}, kEnosys},
      {"acct", 163, 89, {}, kEnosys},
      {"swapon", 167, 224, {}, kEnosys},
      {"syslog", 103, 116, {}, kEnosys},
      {"iopl", 172, kNone, {}, kEnosys},
      {"open_tree_attr", 467, 467, {}, kEnosys},
      {"unshare", 272, 97, {}, kEnosys},
      {"setns", 308, 268, {}, kEnosys},
      {"mount", 165, 40, {}, kEnosys},
      {"process_vm_writev", 311, 271, {}, kEnosys},
      {"bpf", 321, 280, {}, kEnosys},
      {"io_uring_setup", 425, 425, {}, kEnosys},
      {"capset", 126, 91, {}, kEnosys},
      {"prctl", 157, 167, {}, kEnosys, kSame, kAllow},
      {"seccomp", 317, 277, {}, kEnosys},
      {"personality", 135, 92, {}, kEnosys},
      {"unlinkat", 263, 35, {}, kEnosys},
      {"renameat2", 316, 276, {}, kEnosys},
      {"fchmodat", 268, 53, {}, kEnosys},
      {"memfd_create", 319, 279, {}, kEnosys},
      // newer calls a library may probe, and numbers no kernel has yet
      {"statx", 332, 291, {}, kEnosys},
      {"close_range", 436, 436, {}, kEnosys},
      {"mseal", 462, 462, {}, kEnosys},
      {"number 999", 999, 999, {}, kEnosys},
      {"number -1", -1, -1, {}, kEnosys},
  };
  return cases;
}

long X86Number(const Case& c) { return c.x86_64; }
long Aarch64Number(const Case& c) { return c.aarch64; }

struct Architecture {
  const char* name;
  std::uint32_t audit_arch;
  const CompiledFilter& (*filter_for)(bool, bool);
  long (*number)(const Case&);  // the case's call number there
};

constexpr Architecture kArchitectures[] = {
    {"x86_64", AUDIT_ARCH_X86_64, for_x86_64::CompiledFilterFor, X86Number},
    {"aarch64", AUDIT_ARCH_AARCH64, for_aarch64::CompiledFilterFor,
     Aarch64Number},
};

std::vector<sock_filter> WithPid(const CompiledFilter& compiled) {
  std::vector<sock_filter> program(compiled.program.begin(),
                                   compiled.program.end());
  for (const std::uint16_t slot : compiled.pid_slots) program[slot].k = kPid;
  return program;
}

std::uint32_t Verdict(const std::vector<sock_filter>& program,
                      std::uint32_t audit_arch, std::uint32_t number,
                      const std::vector<std::uint64_t>& args) {
  seccomp_data data{};
  data.nr = static_cast<int>(number);
  data.arch = audit_arch;
  for (std::size_t i = 0; i < args.size(); ++i) data.args[i] = args[i];
  const std::optional<std::uint32_t> verdict = Run(program, data);
  EXPECT_TRUE(verdict.has_value()) << "the program is not one this test reads";
  return verdict.value_or(0);
}

TEST(CompiledFilter, EachArchitecturesProgramAnswersEachCallAsPromised) {
  for (const Architecture& arch : kArchitectures) {
    for (const bool traced : {false, true}) {
      for (const bool static_binary : {false, true}) {
        SCOPED_TRACE(std::string(arch.name) + (traced ? ", traced" : "") +
                     (static_binary ? ", static" : ", dynamic"));
        const std::vector<sock_filter> program =
            WithPid(arch.filter_for(traced, static_binary));
        ASSERT_LE(program.size(), BPF_MAXINSNS);
        for (const Case& c : Cases()) {
          const long number = arch.number(c);
          if (number == kNone) continue;
          SCOPED_TRACE(c.name);
          std::uint32_t expected = c.dynamic;
          if (static_binary && c.static_binary != kSame) {
            expected = c.static_binary;
          }
          if (traced && c.traced != kSame) expected = c.traced;
          EXPECT_EQ(Verdict(program, arch.audit_arch,
                            static_cast<std::uint32_t>(number), c.args),
                    expected);
        }
      }
    }
  }
}

// Another architecture's calls kill the process: i386's through int 0x80
// and x32's on x86-64, 32-bit Arm's on aarch64, and each target's on the
// other.
TEST(CompiledFilter, AnotherArchitecturesCallsKill) {
  struct Foreign {
    const CompiledFilter& (*filter_for)(bool, bool);
    std::uint32_t audit_arch;
    std::uint32_t number;
  };
  const Foreign foreign[] = {
      {for_x86_64::CompiledFilterFor, AUDIT_ARCH_I386, 3},  // read
      {for_x86_64::CompiledFilterFor, AUDIT_ARCH_X86_64, 0x40000000U},
      {for_x86_64::CompiledFilterFor, AUDIT_ARCH_X86_64, 0x40000000U | 514},
      {for_x86_64::CompiledFilterFor, AUDIT_ARCH_AARCH64, 63},
      {for_aarch64::CompiledFilterFor, AUDIT_ARCH_ARM, 3},
      {for_aarch64::CompiledFilterFor, AUDIT_ARCH_X86_64, 0},
  };
  for (const Foreign& f : foreign) {
    for (const bool traced : {false, true}) {
      for (const bool static_binary : {false, true}) {
        SCOPED_TRACE(std::to_string(f.audit_arch) + " " +
                     std::to_string(f.number));
        EXPECT_EQ(Verdict(WithPid(f.filter_for(traced, static_binary)),
                          f.audit_arch, f.number, {}),
                  kKill);
      }
    }
  }
}

}  // namespace
