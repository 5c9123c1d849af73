// The filter generator: builds the lock-down's seccomp program from
// syscall_rules.h with libseccomp, for one target architecture, and writes
// it as C++ source (compiled_filter.cpp) that the program installs as it is.
// Run when the program is built, on the build machine, so libseccomp is
// needed there only. It emits the four programs a build may choose from:
// with and without kTracingRules, and with and without kStaticRules.
// Usage: generate_filter x86_64|aarch64 OUTPUT [NAMESPACE]
// NAMESPACE puts the function in grouppost::lockdown::NAMESPACE, so that a
// test can hold the programs of another architecture beside the build's.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lockdown/compiled_filter.h"
#include "lockdown/syscall_rules.h"

namespace {

using grouppost::lockdown::kPidMarker;
using grouppost::lockdown::kStaticRules;
using grouppost::lockdown::kSyscallRules;
using grouppost::lockdown::kTracingRules;
using grouppost::lockdown::SyscallRule;
using grouppost::lockdown::When;

struct FilterRelease {
  void operator()(void* filter) const { seccomp_release(filter); }
};
using Filter = std::unique_ptr<void, FilterRelease>;

struct Target {
  // libseccomp's token, which is the kernel's AUDIT_ARCH_ value that
  // seccomp_data.arch holds
  std::uint32_t token;
};

std::optional<Target> TargetFor(std::string_view name) {
  if (name == "x86_64") return Target{SCMP_ARCH_X86_64};
  if (name == "aarch64") return Target{SCMP_ARCH_AARCH64};
  return std::nullopt;
}

struct Program {
  std::vector<sock_filter> instructions;
  std::vector<std::uint16_t> pid_slots;
};

// What the rules of one program come to for the target: the calls that
// libseccomp adds, and those that it cannot name (newer than its table),
// which the program tests by number before libseccomp's part.
struct Built {
  Filter filter;
  std::vector<int> by_number;  // each refused with EPERM, always
  std::size_t pid_compares = 0;
};

bool Fail(const std::string& message) {
  std::fprintf(stderr, "generate_filter: %s\n", message.c_str());
  return false;
}

bool AddCompare(scmp_filter_ctx filter, int number, int error,
                const scmp_arg_cmp& compare) {
  return seccomp_rule_add_array(filter,
                                SCMP_ACT_ERRNO(static_cast<unsigned>(error)),
                                number, 1, &compare) == 0;
}

// libseccomp reads a rule's call number as the build machine's own and
// translates it by name into each architecture of the filter, so a rule is
// added with the native number of its name; a call that the target lacks
// needs no rule there.
bool AddRule(const Target& target, const SyscallRule& rule,
             std::uint32_t pid_marker, Built* built) {
  const int on_target =
      seccomp_syscall_resolve_name_arch(target.token, rule.name);
  if (on_target == __NR_SCMP_ERROR) {
    if (rule.number < 0) return Fail(std::string("no such call: ") + rule.name);
    if (rule.when != When::kAlways || rule.error != EPERM) {
      return Fail(std::string("a call known by number only is refused "
                              "always, with EPERM: ") +
                  rule.name);
    }
    built->by_number.push_back(rule.number);
    return true;
  }
  if (on_target < 0) return true;  // the target lacks it
  const int number = seccomp_syscall_resolve_name(rule.name);
  if (number == __NR_SCMP_ERROR) {
    return Fail(std::string("the build machine's libseccomp cannot add ") +
                rule.name);
  }
  const scmp_filter_ctx filter = built->filter.get();
  bool added = false;
  switch (rule.when) {
    case When::kAlways:
      added = seccomp_rule_add(
                  filter, SCMP_ACT_ERRNO(static_cast<unsigned>(rule.error)),
                  number, 0) == 0;
      break;
    case When::kAnyBitSet:
      // Rules for one call are alternatives: any bit set refuses it.
      added = true;
      for (std::uint64_t bits = rule.value; bits != 0 && added;
           bits &= bits - 1) {
        const std::uint64_t bit = bits & (~bits + 1);  // the lowest
        added = AddCompare(filter, number, rule.error,
                           {rule.arg, SCMP_CMP_MASKED_EQ, bit, bit});
      }
      break;
    case When::kNoBitSet:
      added = AddCompare(filter, number, rule.error,
                         {rule.arg, SCMP_CMP_MASKED_EQ, rule.value, 0});
      break;
    case When::kLow32Equals:
      added =
          AddCompare(filter, number, rule.error,
                     {rule.arg, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFU, rule.value});
      break;
    case When::kNotOwnPid:
      added = AddCompare(filter, number, rule.error,
                         {rule.arg, SCMP_CMP_NE, pid_marker, 0});
      ++built->pid_compares;
      break;
  }
  return added ||
         Fail(std::string("libseccomp refused the rule for ") + rule.name);
}

bool AddRules(const Target& target, std::span<const SyscallRule> rules,
              std::uint32_t pid_marker, Built* built) {
  for (const SyscallRule& rule : rules) {
    if (!AddRule(target, rule, pid_marker, built)) return false;
  }
  return true;
}

// The libseccomp filter for target alone. The calls of another architecture
// (i386's through int 0x80 on x86-64, x32's) kill the process, as the
// kernel's own example filter does; a kernel older than 4.14, which lacks
// that action, kills the thread.
std::optional<Built> BuildFilter(const Target& target, bool keep_tracing,
                                 bool refuse_unix_sockets,
                                 std::uint32_t pid_marker) {
  Built built{Filter(seccomp_init(SCMP_ACT_ALLOW)), {}, 0};
  const scmp_filter_ctx filter = built.filter.get();
  const bool foreign = target.token != seccomp_arch_native();
  if (filter == nullptr ||
      (foreign && (seccomp_arch_add(filter, target.token) != 0 ||
                   seccomp_arch_remove(filter, SCMP_ARCH_NATIVE) != 0)) ||
      seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH,
                       SCMP_ACT_KILL_PROCESS) != 0 ||
      seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2) != 0) {
    Fail("libseccomp refused the filter's architecture or its attributes");
    return std::nullopt;
  }
  if (!AddRules(target, kSyscallRules, pid_marker, &built) ||
      (!keep_tracing && !AddRules(target, kTracingRules, pid_marker, &built)) ||
      (refuse_unix_sockets &&
       !AddRules(target, kStaticRules, pid_marker, &built))) {
    return std::nullopt;
  }
  return built;
}

// libseccomp's program as the kernel reads it (Debian 12's libseccomp
// exports to a descriptor only).
std::optional<std::vector<sock_filter>> Export(scmp_filter_ctx filter) {
  const int fd = memfd_create("seccomp-bpf", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<sock_filter> instructions;
  bool ok = seccomp_export_bpf(filter, fd) == 0 && lseek(fd, 0, SEEK_SET) == 0;
  for (sock_filter instruction{}; ok;) {
    const ssize_t got = read(fd, &instruction, sizeof instruction);
    if (got == 0) break;
    ok = got == static_cast<ssize_t>(sizeof instruction);
    if (ok) instructions.push_back(instruction);
  }
  close(fd);
  if (!ok || instructions.empty()) return std::nullopt;
  return instructions;
}

// The calls known by number only, in front of libseccomp's program, whose
// jumps are relative and so unchanged: on the target architecture, each
// number listed returns EPERM; anything else goes on to libseccomp's part,
// which checks the architecture again.
std::vector<sock_filter> ByNumberPrefix(const Target& target,
                                        const std::vector<int>& numbers) {
  if (numbers.empty()) return {};
  const auto count = static_cast<std::uint8_t>(numbers.size());
  std::vector<sock_filter> prefix = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      // another architecture: past the load, the compares, the jump and
      // the return
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, target.token, 0,
               static_cast<std::uint8_t>(count + 3)),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (std::uint8_t i = 0; i < count; ++i) {
    // a match jumps past the later compares and the jump, to the return
    prefix.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
                              static_cast<std::uint32_t>(numbers[i]),
                              static_cast<std::uint8_t>(count - i), 0));
  }
  prefix.push_back(BPF_JUMP(BPF_JMP | BPF_JA | BPF_K, 1, 0, 0));  // no match
  prefix.push_back(BPF_STMT(BPF_RET | BPF_K,
                            SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)));
  return prefix;
}

std::optional<std::vector<sock_filter>> BuildInstructions(
    const Target& target, bool keep_tracing, bool refuse_unix_sockets,
    std::uint32_t pid_marker, std::size_t* pid_compares) {
  const std::optional<Built> built =
      BuildFilter(target, keep_tracing, refuse_unix_sockets, pid_marker);
  if (!built) return std::nullopt;
  const std::optional<std::vector<sock_filter>> exported =
      Export(built->filter.get());
  if (!exported) {
    Fail("libseccomp could not export the program");
    return std::nullopt;
  }
  std::vector<sock_filter> instructions =
      ByNumberPrefix(target, built->by_number);
  instructions.insert(instructions.end(), exported->begin(), exported->end());
  *pid_compares = built->pid_compares;
  return instructions;
}

bool SameInstruction(const sock_filter& a, const sock_filter& b) {
  return a.code == b.code && a.jt == b.jt && a.jf == b.jf && a.k == b.k;
}

// The program with kPidMarker for the process id. libseccomp merges the
// signal rules' identical compares, so the marker's places are found by
// building the program a second time with another marker: they are where
// the two differ, and only there may the marker appear.
std::optional<Program> BuildProgram(const Target& target, bool keep_tracing,
                                    bool refuse_unix_sockets) {
  constexpr std::uint32_t kOtherMarker = ~kPidMarker;
  std::size_t pid_compares = 0;
  std::size_t other_compares = 0;
  const auto marked = BuildInstructions(
      target, keep_tracing, refuse_unix_sockets, kPidMarker, &pid_compares);
  const auto other = BuildInstructions(
      target, keep_tracing, refuse_unix_sockets, kOtherMarker, &other_compares);
  if (!marked || !other) return std::nullopt;
  if (marked->size() > grouppost::lockdown::kMaxProgramLength) {
    Fail("the program is longer than kMaxProgramLength (compiled_filter.h)");
    return std::nullopt;
  }
  Program program{*marked, {}};
  bool placed = marked->size() == other->size();
  for (std::size_t i = 0; placed && i < marked->size(); ++i) {
    const sock_filter& a = (*marked)[i];
    const sock_filter& b = (*other)[i];
    if (SameInstruction(a, b)) {
      placed = a.k != kPidMarker;
      continue;
    }
    sock_filter b_marked = b;
    b_marked.k = kPidMarker;
    placed = a.k == kPidMarker && b.k == kOtherMarker &&
             SameInstruction(a, b_marked);
    program.pid_slots.push_back(static_cast<std::uint16_t>(i));
  }
  if (!placed || (pid_compares > 0) == program.pid_slots.empty()) {
    Fail("the process id's marker is not where the signal rules compare");
    return std::nullopt;
  }
  return program;
}

void WriteProgram(std::ostream& out, const std::string& name,
                  const Program& program) {
  char line[80];
  out << "constexpr sock_filter " << name << "[] = {\n";
  for (const sock_filter& instruction : program.instructions) {
    std::snprintf(line, sizeof line, "    {0x%04x, %u, %u, 0x%08x},\n",
                  instruction.code, instruction.jt, instruction.jf,
                  instruction.k);
    out << line;
  }
  out << "};\nconstexpr std::uint16_t " << name << "PidSlots[] = {";
  for (std::size_t i = 0; i < program.pid_slots.size(); ++i) {
    out << (i == 0 ? "" : ", ") << program.pid_slots[i];
  }
  out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: generate_filter x86_64|aarch64 OUTPUT [NAMESPACE]\n");
    return 2;
  }
  const std::optional<Target> target = TargetFor(argv[1]);
  if (!target) {
    std::fprintf(stderr, "generate_filter: no filter for %s\n", argv[1]);
    return 2;
  }
  // The programs depend on the rules and the architecture alone, not on
  // what the build machine's kernel supports (API level 3: the action that
  // kills the process).
  if (seccomp_api_set(3) != 0) {
    std::fprintf(stderr, "generate_filter: libseccomp lacks API level 3\n");
    return 1;
  }
  const std::string space = std::string("grouppost::lockdown") +
                            (argc == 4 ? "::" : "") +
                            (argc == 4 ? argv[3] : "");
  std::ostringstream out;
  out << "// Made by the filter generator (src/lockdown/generate_filter.cpp) "
         "from\n// src/lockdown/syscall_rules.h for "
      << argv[1]
      << "; not to be edited.\n#include \"lockdown/compiled_filter.h\"\n\n";
  out << "namespace " << space << " {\n\n"
      << (argc == 4 ? "const CompiledFilter& CompiledFilterFor(bool, bool);\n\n"
                    : "")
      << "namespace {\n\n";
  const char* const names[2][2] = {{"kRefusing", "kRefusingUnix"},
                                   {"kTracing", "kTracingUnix"}};
  for (const bool keep_tracing : {false, true}) {
    for (const bool refuse_unix_sockets : {false, true}) {
      const std::optional<Program> program =
          BuildProgram(*target, keep_tracing, refuse_unix_sockets);
      if (!program) return 1;
      WriteProgram(out, names[keep_tracing][refuse_unix_sockets], *program);
    }
  }
  out << "\nconstexpr CompiledFilter kFilters[2][2] = {\n";
  for (const auto& row : names) {
    out << "    {";
    for (const char* name : row) {
      out << "{" << name << ", " << name << "PidSlots}, ";
    }
    out << "},\n";
  }
  out << "};\n\n}  // namespace\n\n"
         "const CompiledFilter& CompiledFilterFor(bool keep_tracing,\n"
         "                                        bool refuse_unix_sockets) {\n"
         "  return kFilters[keep_tracing][refuse_unix_sockets];\n"
         "}\n\n}  // namespace "
      << space << "\n";
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out.str();
  file.close();
  if (!file) {
    std::fprintf(stderr, "generate_filter: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
