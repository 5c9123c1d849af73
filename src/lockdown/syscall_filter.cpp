#include "lockdown/syscall_filter.h"

#include <seccomp.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "lockdown/syscall_rules.h"

namespace grouppost::lockdown {

namespace {

// The sanitizer build keeps kTracingRules open for AddressSanitizer's leak
// checker. Every other rule holds there too.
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

struct FilterRelease {
  void operator()(void* filter) const { seccomp_release(filter); }
};
using Filter = std::unique_ptr<void, FilterRelease>;

bool AddCompare(scmp_filter_ctx filter, int number, int error,
                const scmp_arg_cmp& compare) {
  return seccomp_rule_add_array(filter,
                                SCMP_ACT_ERRNO(static_cast<unsigned>(error)),
                                number, 1, &compare) == 0;
}

bool AddRule(scmp_filter_ctx filter, const SyscallRule& rule, pid_t pid) {
  int number = seccomp_syscall_resolve_name(rule.name);
  if (number == __NR_SCMP_ERROR) {
    if (rule.number < 0) return false;  // a name libseccomp lacks
    number = rule.number;
  }
  // A negative number stands for a call that this architecture lacks.
  if (number < 0) return true;
  switch (rule.when) {
    case When::kAlways:
      return seccomp_rule_add(filter,
                              SCMP_ACT_ERRNO(static_cast<unsigned>(rule.error)),
                              number, 0) == 0;
    case When::kAnyBitSet:
      // Rules for one call are alternatives: any bit set refuses it.
      for (std::uint64_t bits = rule.value; bits != 0; bits &= bits - 1) {
        const std::uint64_t bit = bits & (~bits + 1);  // the lowest
        if (!AddCompare(filter, number, rule.error,
                        {rule.arg, SCMP_CMP_MASKED_EQ, bit, bit})) {
          return false;
        }
      }
      return true;
    case When::kNoBitSet:
      return AddCompare(filter, number, rule.error,
                        {rule.arg, SCMP_CMP_MASKED_EQ, rule.value, 0});
    case When::kLow32Equals:
      return AddCompare(
          filter, number, rule.error,
          {rule.arg, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFU, rule.value});
    case When::kNotOwnPid:
      return AddCompare(
          filter, number, rule.error,
          {rule.arg, SCMP_CMP_NE, static_cast<std::uint64_t>(pid), 0});
  }
  return false;
}

bool AddRules(scmp_filter_ctx filter) {
  const pid_t pid = getpid();
  for (const SyscallRule& rule : kSyscallRules) {
    if (!AddRule(filter, rule, pid)) return false;
  }
  if (kKeepTracing) return true;
  for (const SyscallRule& rule : kTracingRules) {
    if (!AddRule(filter, rule, pid)) return false;
  }
  return true;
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
