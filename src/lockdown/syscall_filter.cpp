#include "lockdown/syscall_filter.h"

#include <sched.h>
#include <seccomp.h>

#include <cerrno>
#include <memory>

namespace grouppost::lockdown {

namespace {

// AddressSanitizer's leak checker runs at exit in a task made by clone
// without CLONE_THREAD and suspends every thread with ptrace; the sanitizer
// build keeps those two calls open for it. Every other rule holds there too.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepTracing = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepTracing = true;
#else
constexpr bool kKeepTracing = false;
#endif
#else
constexpr bool kKeepTracing = false;
#endif

// Refused with EPERM, by name: libseccomp gives each its number on the
// binary's architecture. fork and vfork have none on aarch64, where the C
// library makes processes with clone: there they need no rule.
constexpr const char* kRefused[] = {
    // running another program
    "execve", "execveat",
    // making a process (clone without CLONE_THREAD: below)
    "fork", "vfork",
    // another process's memory
    "process_vm_readv", "process_vm_writev",
    // mounts, the root, namespaces
    "mount", "umount2", "mount_setattr", "move_mount", "open_tree", "fsopen",
    "fsconfig", "fsmount", "fspick", "pivot_root", "chroot", "unshare", "setns",
    // kernel attack surface the program never uses
    "bpf", "perf_event_open", "userfaultfd", "io_uring_setup", "io_uring_enter",
    "io_uring_register",
    // kernel images and modules
    "kexec_load", "kexec_file_load", "init_module", "finit_module",
    "delete_module",
    // the kernel's key store
    "add_key", "request_key", "keyctl"};

struct FilterRelease {
  void operator()(void* filter) const { seccomp_release(filter); }
};
using Filter = std::unique_ptr<void, FilterRelease>;

bool Refuse(scmp_filter_ctx filter, const char* name, int error) {
  const int number = seccomp_syscall_resolve_name(name);
  if (number == __NR_SCMP_ERROR) return false;  // a name libseccomp lacks
  // A negative number stands for a call that this architecture lacks.
  if (number < 0) return true;
  return seccomp_rule_add(filter, SCMP_ACT_ERRNO(static_cast<unsigned>(error)),
                          number, 0) == 0;
}

bool AddRules(scmp_filter_ctx filter) {
  for (const char* name : kRefused) {
    if (!Refuse(filter, name, EPERM)) return false;
  }
  // clone3 passes its flags in memory, which a filter cannot read: the C
  // library takes ENOSYS for a kernel without clone3 and calls clone.
  if (!Refuse(filter, "clone3", ENOSYS)) return false;
  if (kKeepTracing) return true;
  if (!Refuse(filter, "ptrace", EPERM)) return false;
  // clone's flags are its first argument on both x86-64 and aarch64.
  const scmp_arg_cmp without_thread[] = {{.arg = 0,
                                          .op = SCMP_CMP_MASKED_EQ,
                                          .datum_a = CLONE_THREAD,
                                          .datum_b = 0}};
  return seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone),
                                1, without_thread) == 0;
}

}  // namespace

bool FilterKeepsTracing() { return kKeepTracing; }

bool InstallSyscallFilter() {
  const Filter filter(seccomp_init(SCMP_ACT_ALLOW));
  if (!filter) return false;
  // The calls of another architecture (i386's through int 0x80 on x86-64)
  // have other numbers: the process is killed, as the kernel's own example
  // filter does. A kernel older than 4.14 kills the thread instead.
  if (seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH,
                       SCMP_ACT_KILL_PROCESS) != 0 &&
      seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL) !=
          0) {
    return false;
  }
  // No new privileges is a step of its own (ForbidNewPrivileges), taken first.
  if (seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_NNP, 0) != 0) return false;
  return AddRules(filter.get()) && seccomp_load(filter.get()) == 0;
}

}  // namespace grouppost::lockdown
