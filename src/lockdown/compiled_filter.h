#pragma once

#include <linux/filter.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace grouppost::lockdown {

// The longest program a build may have; the filter generator refuses a
// longer one. InstallSyscallFilter fills in the process id on a copy of it
// on the stack: the step allocates nothing, so it cannot fail for want of
// memory, and it writes no page of the heap (in a process just forked,
// each such page is first copied).
inline constexpr std::size_t kMaxProgramLength = 384;
static_assert(kMaxProgramLength <= BPF_MAXINSNS);

// The seccomp program of one build, made when the program is built (the
// filter generator, from syscall_rules.h, for the target architecture) and
// installed as it is at run time. Its pid_slots are the instructions whose
// constant stands for this process's id: InstallSyscallFilter fills it in
// before the program is installed.
struct CompiledFilter {
  std::span<const sock_filter> program;
  std::span<const std::uint16_t> pid_slots;
};

// The program with AddressSanitizer's leak checker or without (In::kTraced),
// of the static binary or of the default build; in the generated
// compiled_filter.cpp.
const CompiledFilter& CompiledFilterFor(bool keep_tracing, bool static_binary);

}  // namespace grouppost::lockdown
