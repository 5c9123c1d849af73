#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>

#include <cstdint>
#include <span>

namespace grouppost::lockdown {

// What the allow-list's filter does with a call: a call that no row names
// fails with ENOSYS, as on a kernel that lacks it, so that a library that
// tries a newer call (clone3, statx, close_range, ...) falls back; a named
// call is allowed unless a row of it refuses its arguments, with EPERM.
// Each test reads the argument's low 32 bits, which is all the kernel reads
// of an int, unless it says otherwise.
enum class Refuse {
  kNever,
  kAnyBitSet,  // a bit of value is set
  kNoBitSet,   // no bit of value is set
  // the argument is one of values, and (when also_bits is not 0) some
  // bit of also_bits is set in the argument also_arg
  kOneOf,
  kNoneOf,  // the argument is none of values
  // All 64 bits, compared with this process's id (known when the filter is
  // installed): the upper ones refuse more.
  kNotOwnPid,     // the argument is not the process's id
  kNotOwnPidOr0,  // neither the process's id nor 0 (the caller itself)
};

// Which of a build's programs a row is in: the static binary's or the
// default build's, and with or without AddressSanitizer's leak checker.
enum class In { kEvery, kDynamic, kStatic, kUntraced, kTraced };

// One row of the filter: the call by its name, which the filter
// generator's libseccomp turns into the number of the target architecture;
// a call that the architecture lacks (open, poll and others on aarch64,
// whose C library uses the *at and p* forms) is passed over there.
struct SyscallRule {
  const char* name;
  Refuse refuse = Refuse::kNever;
  unsigned arg = 0;         // the argument tested, from 0
  std::uint64_t value = 0;  // the bits kAnyBitSet and kNoBitSet test
  std::span<const std::uint64_t> values = {};  // for kOneOf, kNoneOf
  In in = In::kEvery;
  unsigned also_arg = 0;  // for kOneOf
  std::uint64_t also_bits = 0;
};

// Flags of open and openat that ask for writing, creating or truncating.
// O_TMPFILE includes O_DIRECTORY (and the C library's __O_TMPFILE does
// too): only the bit of its own is tested, or opening a directory to list
// it would be refused.
inline constexpr std::uint64_t kWritingOpenFlags =
    O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | (O_TMPFILE & ~O_DIRECTORY);

// The flags of the C library's pthread_create, and no other: no CLONE_NEW*,
// no exit signal, no process of its own.
inline constexpr std::uint64_t kThreadCloneFlags =
    CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD |
    CLONE_SYSVSEM | CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;

// The ioctl requests that libcurl, OpenSSL and the C library make after the
// lock-down: non-blocking and pending bytes on a socket, whether a
// descriptor is a terminal.
inline constexpr std::uint64_t kIoctlRequests[] = {FIONBIO, FIONREAD, TCGETS};

// The socket families: TCP over IPv4 and IPv6; the default build's name
// service adds AF_UNIX (nscd, systemd-resolved) and AF_NETLINK (the C
// library's getaddrinfo reads the interfaces' addresses for
// AI_ADDRCONFIG). The static binary's c-ares speaks UDP and TCP only.
inline constexpr std::uint64_t kStaticFamilies[] = {AF_INET, AF_INET6};
inline constexpr std::uint64_t kDynamicFamilies[] = {AF_INET, AF_INET6, AF_UNIX,
                                                     AF_NETLINK};

// fcntl's commands that would make the kernel signal another process
// (F_SETOWN*, F_SETSIG, with O_ASYNC) or tell of other processes' work on
// a file (leases, directory notices). F_SETFL stays for O_NONBLOCK, F_SETFD
// for FD_CLOEXEC.
inline constexpr std::uint64_t kRefusedFcntls[] = {
    F_SETOWN, F_SETOWN_EX, F_SETSIG, F_SETLEASE, F_NOTIFY};

inline constexpr std::uint64_t kSetFl[] = {F_SETFL};

// Every call a post makes from the lock-down to its exit, as strace -f shows
// them over the end-to-end suites of each build (the default build on
// Debian 12 and 13, with nscd and without, the name-server cases included;
// the static binary, the runs in an empty root included), and the few that
// the traces cannot show, each said why: the rest fails with ENOSYS.
// A row of the sanitizer build's program alone, allowed as it is.
constexpr SyscallRule Traced(const char* name) {
  return {name, Refuse::kNever, 0, 0, {}, In::kTraced};
}

// The rows of a group share lines.
// clang-format off
inline constexpr SyscallRule kSyscallRules[] = {
    // memory: the C library's allocator, thread stacks
    {"brk"}, {"mmap"}, {"munmap"}, {"mprotect"}, {"madvise"},
    // threads: libcurl's resolver thread, with the C library's
    // pthread_create flags only (clone3 passes its flags in memory, which a
    // filter cannot read: the C library takes ENOSYS and calls clone)
    {"clone", Refuse::kAnyBitSet, 0, ~kThreadCloneFlags & 0xFFFFFFFFU, {},
     In::kUntraced},
    {"clone", Refuse::kNoBitSet, 0, CLONE_THREAD, {}, In::kUntraced},
    {"futex"}, {"set_robust_list"}, {"rseq"}, {"exit"}, {"exit_group"},
    // The sanitizer build's runtime: its leak checker runs at exit in a
    // task made by clone without CLONE_THREAD, which lists the threads,
    // suspends each with ptrace and is waited for; UBSan tests whether
    // memory is readable by writing it to a pipe; each thread has a signal
    // stack; the runtime reads /proc/self/maps by open and looks for its
    // symbolizer by stat.
    Traced("clone"), Traced("ptrace"), Traced("wait4"), Traced("prctl"),
    Traced("getppid"), Traced("gettid"), Traced("sched_yield"),
    Traced("sched_getaffinity"), Traced("pipe2"), Traced("sigaltstack"),
    Traced("stat"), Traced("readlink"), Traced("getdents"),
    {"open", Refuse::kAnyBitSet, 1, kWritingOpenFlags, {}, In::kTraced},
    // signals: libcurl's SIGPIPE, the backstop timer's handler; raise and
    // abort (an assertion) signal the process itself only
    {"rt_sigaction"}, {"rt_sigprocmask"}, {"rt_sigreturn"}, {"getpid"},
    {"kill", Refuse::kNotOwnPid, 0},
    {"tkill", Refuse::kNotOwnPid, 0},
    {"tgkill", Refuse::kNotOwnPid, 0},
    {"rt_sigqueueinfo", Refuse::kNotOwnPid, 0},
    {"rt_tgsigqueueinfo", Refuse::kNotOwnPid, 0},
    // time: read through the vDSO, and by the calls where the clock source
    // has no vDSO reading (some virtual machines)
    {"clock_gettime"}, {"gettimeofday"}, {"time"},
    // waiting: poll (ppoll on aarch64), libcurl's wake-ups by eventfd
    {"poll"}, {"ppoll"}, {"eventfd2"},
    // reading files: the trust store, OpenSSL's configuration (and the
    // folders it includes) and providers, /etc/hosts, resolv.conf,
    // nsswitch.conf, the name-service modules; openat only for reading
    // (the C library opens with it alone)
    {"openat", Refuse::kAnyBitSet, 2, kWritingOpenFlags},
    {"read"}, {"close"}, {"fstat"}, {"newfstatat"}, {"lseek"}, {"getdents64"},
    {"fcntl", Refuse::kOneOf, 1, 0, kRefusedFcntls},
    {"fcntl", Refuse::kOneOf, 1, 0, kSetFl, In::kEvery, 2, O_ASYNC},
    {"ioctl", Refuse::kNoneOf, 1, 0, kIoctlRequests},
    // writing to descriptors opened before (the output line, standard
    // error) and to sockets: the C library's resolver asks over TCP by writev
    {"write"}, {"writev"},
    // TCP over IPv4 and IPv6, the resolvers' UDP (the C library's sendmmsg),
    // and the default build's name service: nscd's UNIX socket, which hands
    // over its cache's descriptor (recvmsg), and getaddrinfo's netlink
    // socket for AI_ADDRCONFIG (bind, recvmsg)
    {"socket", Refuse::kNoneOf, 0, 0, kStaticFamilies, In::kStatic},
    {"socket", Refuse::kNoneOf, 0, 0, kDynamicFamilies, In::kDynamic},
    {"bind", Refuse::kNever, 0, 0, {}, In::kDynamic},
    {"connect"}, {"getsockname"}, {"getsockopt"}, {"setsockopt"}, {"sendto"},
    {"sendmmsg"}, {"recvfrom"}, {"recvmsg"},
    // the process's own facts: OpenSSL's and the C library's questions, and
    // its limits (getrlimit), for itself alone
    {"uname"}, {"sysinfo"}, {"getrandom"},
    {"prlimit64", Refuse::kNotOwnPidOr0, 0},
};
// clang-format on

// The constant that stands for the process id in the compiled program
// (Refuse::kNotOwnPid), replaced at run time. No other constant of the
// program has this value: the generator checks it.
inline constexpr std::uint32_t kPidMarker = 0x7E57A11D;

}  // namespace grouppost::lockdown
