#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace grouppost::lockdown {

// When a rule refuses its call.
enum class When {
  kAlways,
  // Some bit of value is set in the argument: one compare per bit.
  kAnyBitSet,
  // No bit of value is set in the argument.
  kNoBitSet,
  // The argument's low 32 bits equal value: the kernel reads an unsigned
  // int there and drops the upper bits, so a compare of all 64 would let
  // a caller past the rule with a value it never sees.
  kLow32Equals,
  // The argument is not this process's id, known when the filter is
  // installed. A compare of all 64 bits: the upper ones refuse more.
  kNotOwnPid,
};

// One rule of the syscall filter: the call by its name, which the filter
// generator's libseccomp turns into the number of the target architecture,
// and the error it then returns. number stands in for a name that the
// libseccomp of the build lacks; every call added since Linux 5.1 has the
// one number on every architecture.
struct SyscallRule {
  const char* name;
  int error = EPERM;
  When when = When::kAlways;
  unsigned arg = 0;         // the argument When reads, from 0
  std::uint64_t value = 0;  // what When compares it with
  int number = -1;          // for a name libseccomp cannot resolve
};

// Flags of open and openat that ask for writing, creating or truncating.
// O_TMPFILE includes O_DIRECTORY (and the C library's __O_TMPFILE does
// too): only the bit of its own is tested, or opening a directory to list
// it would be refused.
inline constexpr std::uint64_t kWritingOpenFlags =
    O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | (O_TMPFILE & ~O_DIRECTORY);

// The rules of every build, independent of Landlock: each holds on a
// kernel without it. A call that the architecture lacks (open, fork and
// others on aarch64, whose C library uses the *at forms and clone) needs no
// rule there and is passed over.
inline constexpr SyscallRule kSyscallRules[] = {
    // running another program
    {"execve"},
    {"execveat"},
    // making a process (clone without CLONE_THREAD: kTracingRules)
    {"fork"},
    {"vfork"},
    // clone3 passes its flags in memory, which a filter cannot read: the C
    // library takes ENOSYS for a kernel without clone3 and calls clone.
    {"clone3", ENOSYS},
    // another process's memory
    {"process_vm_readv"},
    {"process_vm_writev"},
    // writing, creating or truncating through open; openat2's flags are in
    // memory, and the C library and libcurl take ENOSYS and use openat
    {"open", EPERM, When::kAnyBitSet, 1, kWritingOpenFlags},
    {"openat", EPERM, When::kAnyBitSet, 2, kWritingOpenFlags},
    {"openat2", ENOSYS},
    {"creat"},
    {"open_by_handle_at"},  // its flags may ask for writing too
    // changing the file system's names
    {"unlink"},
    {"unlinkat"},
    {"rmdir"},
    {"rename"},
    {"renameat"},
    {"renameat2"},
    {"link"},
    {"linkat"},
    {"symlink"},
    {"symlinkat"},
    {"mkdir"},
    {"mkdirat"},
    {"mknod"},
    {"mknodat"},
    // changing a file's mode, owner, attributes, times or size; Landlock
    // covers none of these but the size, and that only from ABI 3
    {"chmod"},
    {"fchmod"},
    {"fchmodat"},
    {"fchmodat2"},
    {"chown"},
    {"fchown"},
    {"lchown"},
    {"fchownat"},
    {"setxattr"},
    {"lsetxattr"},
    {"fsetxattr"},
    {"setxattrat", EPERM, When::kAlways, 0, 0, 463},
    {"removexattr"},
    {"lremovexattr"},
    {"fremovexattr"},
    {"removexattrat", EPERM, When::kAlways, 0, 0, 466},
    {"file_setattr", EPERM, When::kAlways, 0, 0, 469},
    {"utime"},
    {"utimes"},
    {"utimensat"},
    {"futimesat"},
    {"truncate"},
    {"ftruncate"},
    {"fallocate"},
    // typing into an inherited terminal, which its shell reads after the
    // run; Landlock's device right covers only files opened after it
    {"ioctl", EPERM, When::kLow32Equals, 1, TIOCSTI},
    {"ioctl", EPERM, When::kLow32Equals, 1, TIOCLINUX},
    // signals to any other process; the process itself and its threads
    // stay reachable
    {"kill", EPERM, When::kNotOwnPid, 0},
    {"tkill", EPERM, When::kNotOwnPid, 0},
    {"tgkill", EPERM, When::kNotOwnPid, 0},
    {"rt_sigqueueinfo", EPERM, When::kNotOwnPid, 0},
    {"rt_tgsigqueueinfo", EPERM, When::kNotOwnPid, 0},
    {"pidfd_send_signal"},
    // mounts, the root, namespaces
    {"mount"},
    {"umount2"},
    {"mount_setattr"},
    {"move_mount"},
    {"open_tree"},
    {"fsopen"},
    {"fsconfig"},
    {"fsmount"},
    {"fspick"},
    {"pivot_root"},
    {"chroot"},
    {"unshare"},
    {"setns"},
    // kernel attack surface the program never uses
    {"bpf"},
    {"perf_event_open"},
    {"userfaultfd"},
    {"io_uring_setup"},
    {"io_uring_enter"},
    {"io_uring_register"},
    // kernel images and modules
    {"kexec_load"},
    {"kexec_file_load"},
    {"init_module"},
    {"finit_module"},
    {"delete_module"},
    // the kernel's key store
    {"add_key"},
    {"request_key"},
    {"keyctl"},
};

// The rules that a build under AddressSanitizer leaves out: its leak
// checker runs at exit in a task made by clone without CLONE_THREAD and
// suspends every thread with ptrace.
inline constexpr SyscallRule kTracingRules[] = {
    {"ptrace"},
    // clone's flags are its first argument on both x86-64 and aarch64.
    {"clone", EPERM, When::kNoBitSet, 0, CLONE_THREAD},
};

// The rules of the static binary alone. It resolves names with c-ares,
// which reads /etc/hosts and resolv.conf and speaks UDP and TCP, so it never
// needs a UNIX socket; refusing them keeps it from the named sockets of
// services that run programs or write files for their callers (the system
// bus, container runtimes). socketpair stays: libcurl may wake itself
// through one, and it reaches nothing outside the process. The default
// build keeps AF_UNIX, since glibc's name service modules (nscd,
// systemd-resolved) connect through it. socket's first argument is an int.
inline constexpr SyscallRule kStaticRules[] = {
    {"socket", EPERM, When::kLow32Equals, 0, AF_UNIX},
};

// The constant that stands for the process id in the compiled program
// (When::kNotOwnPid), replaced at run time. No other constant of the
// program has this value: the generator checks it.
inline constexpr std::uint32_t kPidMarker = 0x7E57A11D;

}  // namespace grouppost::lockdown
