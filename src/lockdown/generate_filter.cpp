// The filter generator: writes the lock-down's seccomp programs, the
// allow-list of syscall_rules.h for one target architecture, as C++ source
// (compiled_filter.cpp) that the program installs as it is. Run when the
// program is built, on the build machine; libseccomp, needed there only,
// gives each call's number on the target. It emits the four programs a
// build may choose from: with and without AddressSanitizer's leak checker
// (In::kTraced), for the static binary and for the default build.
// Usage: generate_filter x86_64|aarch64 OUTPUT [NAMESPACE]
// NAMESPACE puts the function in grouppost::lockdown::NAMESPACE, so that a
// test can hold the programs of another architecture beside the build's.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lockdown/compiled_filter.h"
#include "lockdown/syscall_rules.h"

namespace {

using grouppost::lockdown::In;
using grouppost::lockdown::kPidMarker;
using grouppost::lockdown::kSyscallRules;
using grouppost::lockdown::Refuse;
using grouppost::lockdown::SyscallRule;

struct Target {
  std::uint32_t token;  // the AUDIT_ARCH_ value that seccomp_data.arch holds
  bool x32 = false;     // x86-64's kernel also takes x32's calls
};

std::optional<Target> TargetFor(std::string_view name) {
  if (name == "x86_64") return Target{AUDIT_ARCH_X86_64, true};
  if (name == "aarch64") return Target{AUDIT_ARCH_AARCH64};
  return std::nullopt;
}

bool Fail(const std::string& message) {
  std::fprintf(stderr, "generate_filter: %s\n", message.c_str());
  return false;
}

constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kRefused = SECCOMP_RET_ERRNO | EPERM;
constexpr std::uint32_t kUnknown = SECCOMP_RET_ERRNO | ENOSYS;
constexpr std::uint32_t kX32Bit = 0x40000000;

// The low and high halves of an argument; both targets are little-endian.
std::uint32_t Low(unsigned arg) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * arg);
}
std::uint32_t High(unsigned arg) { return Low(arg) + 4; }

class Program {
 public:
  void Load(std::uint32_t offset) {
    code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset));
  }
  void Return(std::uint32_t action) {
    code_.push_back(BPF_STMT(BPF_RET | BPF_K, action));
  }
  // A jump ahead by jt when the test holds, by jf when not; false when
  // that is farther than an instruction can jump.
  bool Jump(std::uint16_t test, std::uint32_t k, std::size_t jt,
            std::size_t jf) {
    code_.push_back(BPF_JUMP(BPF_JMP | test | BPF_K, k,
                             static_cast<std::uint8_t>(jt),
                             static_cast<std::uint8_t>(jf)));
    return jt <= 255 && jf <= 255;
  }
  bool JumpIfPid(std::size_t jt) {
    pid_slots_.push_back(static_cast<std::uint16_t>(code_.size()));
    return Jump(BPF_JEQ, kPidMarker, jt, 0);
  }
  void Append(const Program& other) {
    for (const std::uint16_t slot : other.pid_slots_) {
      pid_slots_.push_back(static_cast<std::uint16_t>(code_.size() + slot));
    }
    code_.insert(code_.end(), other.code_.begin(), other.code_.end());
  }
  std::size_t size() const { return code_.size(); }
  sock_filter& at(std::size_t i) { return code_[i]; }
  const std::vector<sock_filter>& code() const { return code_; }
  const std::vector<std::uint16_t>& pid_slots() const { return pid_slots_; }

 private:
  std::vector<sock_filter> code_;
  std::vector<std::uint16_t> pid_slots_;
};

// The instructions that return EPERM when rule refuses the call's
// arguments and go on past them when not.
bool AddRefusal(const SyscallRule& rule, Program* p) {
  const std::size_t n = rule.values.size();
  bool ok = true;
  switch (rule.refuse) {
    case Refuse::kNever:
      return true;
    case Refuse::kAnyBitSet:
    case Refuse::kNoBitSet: {
      const bool any = rule.refuse == Refuse::kAnyBitSet;
      p->Load(Low(rule.arg));
      ok = p->Jump(BPF_JSET, static_cast<std::uint32_t>(rule.value),
                   any ? 0 : 1, any ? 1 : 0);
      break;
    }
    case Refuse::kOneOf:
    case Refuse::kNoneOf: {
      // A match jumps to the refusal (kOneOf: past the jump that skips
      // it, to also's test if any) or past it (kNoneOf).
      const bool one = rule.refuse == Refuse::kOneOf;
      const std::size_t also = one && rule.also_bits != 0 ? 2 : 0;
      p->Load(Low(rule.arg));
      for (std::size_t i = 0; i < n; ++i) {
        ok = p->Jump(BPF_JEQ, static_cast<std::uint32_t>(rule.values[i]), n - i,
                     0) &&
             ok;
      }
      if (one) {
        ok = p->Jump(BPF_JA, static_cast<std::uint32_t>(also + 1), 0, 0) && ok;
      }
      if (also != 0) {
        p->Load(Low(rule.also_arg));
        ok = p->Jump(BPF_JSET, static_cast<std::uint32_t>(rule.also_bits), 0,
                     1) &&
             ok;
      }
      break;
    }
    case Refuse::kNotOwnPid:
    case Refuse::kNotOwnPidOr0: {
      const bool or0 = rule.refuse == Refuse::kNotOwnPidOr0;
      p->Load(High(rule.arg));
      ok = p->Jump(BPF_JEQ, 0, 0, or0 ? 3 : 2);
      p->Load(Low(rule.arg));
      if (or0) ok = p->Jump(BPF_JEQ, 0, 2, 0) && ok;
      ok = p->JumpIfPid(1) && ok;
      break;
    }
  }
  p->Return(kRefused);
  return ok || Fail(std::string("a jump too far in the rule for ") + rule.name);
}

bool InProgram(In in, bool traced, bool is_static) {
  switch (in) {
    case In::kEvery:
      return true;
    case In::kDynamic:
      return !is_static;
    case In::kStatic:
      return is_static;
    case In::kUntraced:
      return !traced;
    case In::kTraced:
      return traced;
  }
  return false;
}

using Call = std::pair<int, std::vector<const SyscallRule*>>;

// A leaf of the search: each call with argument rules, then the calls
// allowed as they are, and ENOSYS for any other number.
bool AddLeaf(std::span<const Call> calls, Program* p) {
  std::vector<int> plain;
  for (const auto& [number, rules] : calls) {
    bool refusing = false;
    for (const SyscallRule* rule : rules) {
      refusing = refusing || rule->refuse != Refuse::kNever;
    }
    if (!refusing) {
      plain.push_back(number);
      continue;
    }
    const std::size_t jump = p->size();
    p->Jump(BPF_JEQ, static_cast<std::uint32_t>(number), 0, 0);
    for (const SyscallRule* rule : rules) {
      if (!AddRefusal(*rule, p)) return false;
    }
    p->Return(kAllow);
    const std::size_t past = p->size() - jump - 1;
    if (past > 255) return Fail("the rules of one call are too long to skip");
    p->at(jump).jf = static_cast<std::uint8_t>(past);
  }
  for (std::size_t i = 0; i < plain.size(); ++i) {
    p->Jump(BPF_JEQ, static_cast<std::uint32_t>(plain[i]), plain.size() - i, 0);
  }
  p->Return(kUnknown);
  p->Return(kAllow);
  return true;
}

// A binary search over the call numbers, down to leaves of a few calls: the
// kernel runs the program for every number when it is installed, to cache
// the numbers it always allows, and a search takes a few steps for each.
bool AddSearch(std::span<const Call> calls, Program* p) {
  constexpr std::size_t kLeaf = 8;
  if (calls.size() <= kLeaf) return AddLeaf(calls, p);
  const std::size_t half = calls.size() / 2;
  Program lower;
  if (!AddSearch(calls.first(half), &lower)) return false;
  if (!p->Jump(BPF_JGE, static_cast<std::uint32_t>(calls[half].first),
               lower.size(), 0)) {
    return Fail("the lower half of the search is too long to skip");
  }
  p->Append(lower);
  return AddSearch(calls.subspan(half), p);
}

// The program: the architecture first (another one's calls, i386's through
// int 0x80 on x86-64 and x32's, kill the process, as the kernel's own
// example filter does); then the search for the call's number.
std::optional<Program> Build(const Target& target, bool traced,
                             bool is_static) {
  std::map<int, std::vector<const SyscallRule*>> by_number;
  for (const SyscallRule& rule : kSyscallRules) {
    if (!InProgram(rule.in, traced, is_static)) continue;
    const int number =
        seccomp_syscall_resolve_name_arch(target.token, rule.name);
    if (number == __NR_SCMP_ERROR) {
      Fail(std::string("no such call: ") + rule.name);
      return std::nullopt;
    }
    if (number >= 0) by_number[number].push_back(&rule);  // else none there
  }
  Program p;
  p.Load(offsetof(seccomp_data, arch));
  p.Jump(BPF_JEQ, target.token, 1, 0);
  p.Return(SECCOMP_RET_KILL_PROCESS);
  p.Load(offsetof(seccomp_data, nr));
  if (target.x32) {
    p.Jump(BPF_JGE, kX32Bit, 0, 2);
    p.Jump(BPF_JEQ, 0xFFFFFFFFU, 1, 0);  // -1 is no call: ENOSYS, no kill
    p.Return(SECCOMP_RET_KILL_PROCESS);
  }
  const std::vector<Call> calls(by_number.begin(), by_number.end());
  if (!AddSearch(calls, &p)) return std::nullopt;
  if (p.size() > grouppost::lockdown::kMaxProgramLength) {
    Fail("the program is longer than kMaxProgramLength (compiled_filter.h)");
    return std::nullopt;
  }
  std::size_t markers = 0;
  for (const sock_filter& op : p.code()) markers += op.k == kPidMarker;
  if (markers != p.pid_slots().size()) {
    Fail("a constant of the program is the process id's marker");
    return std::nullopt;
  }
  return p;
}

void WriteProgram(std::ostream& out, const std::string& name,
                  const Program& program) {
  char line[80];
  out << "constexpr sock_filter " << name << "[] = {\n";
  for (const sock_filter& op : program.code()) {
    std::snprintf(line, sizeof line, "    {0x%04x, %u, %u, 0x%08x},\n", op.code,
                  op.jt, op.jf, op.k);
    out << line;
  }
  out << "};\nconstexpr std::uint16_t " << name << "PidSlots[] = {";
  for (std::size_t i = 0; i < program.pid_slots().size(); ++i) {
    out << (i == 0 ? "" : ", ") << program.pid_slots()[i];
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
  const char* const names[2][2] = {{"kDynamic", "kStatic"},
                                   {"kTracedDynamic", "kTracedStatic"}};
  for (const bool traced : {false, true}) {
    for (const bool is_static : {false, true}) {
      const std::optional<Program> program = Build(*target, traced, is_static);
      if (!program) return 1;
      WriteProgram(out, names[traced][is_static], *program);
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
         "                                        bool static_binary) {\n"
         "  return kFilters[keep_tracing][static_binary];\n"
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
