#include "lockdown/syscall_filter.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "lockdown/compiled_filter.h"

namespace grouppost::lockdown {

namespace {

// The sanitizer build's program (In::kTraced) keeps clone and ptrace open
// for AddressSanitizer's leak checker. Every other rule holds there too.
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

#if defined(GROUPPOST_STATIC)
constexpr bool kStaticBinary = true;
#else
constexpr bool kStaticBinary = false;
#endif

}  // namespace

bool FilterKeepsTracing() { return kKeepTracing; }

bool FilterIsForStaticBinary() { return kStaticBinary; }

bool InstallSyscallFilter() { return InstallSyscallFilter(kStaticBinary); }

// The program was compiled with the build; only the process id is filled in.
// No new privileges is a step of its own (ForbidNewPrivileges), taken first.
bool InstallSyscallFilter(bool static_binary) {
  const CompiledFilter& compiled =
      CompiledFilterFor(kKeepTracing, static_binary);
  std::array<sock_filter, kMaxProgramLength> program;
  if (compiled.program.size() > program.size()) return false;
  std::copy(compiled.program.begin(), compiled.program.end(), program.begin());
  const auto pid = static_cast<std::uint32_t>(getpid());
  for (const std::uint16_t slot : compiled.pid_slots) program[slot].k = pid;
  const sock_fprog installed{
      static_cast<unsigned short>(compiled.program.size()), program.data()};
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &installed, 0L, 0L) == 0;
}

}  // namespace grouppost::lockdown
