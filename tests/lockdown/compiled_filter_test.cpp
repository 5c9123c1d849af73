// The compiled programs of both architectures, run here through a classic
// BPF interpreter on the system calls of each rule: qemu-user refuses to
// install a seccomp filter, so an aarch64 binary's program is checked this
// way on any machine. Each rule's call, with an argument it refuses, returns
// the rule's error; the same call with an argument it keeps, and calls that
// no rule names, are allowed; a call of another architecture kills the
// process. The process id is filled in as InstallSyscallFilter does.
#include "lockdown/compiled_filter.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <seccomp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lockdown/syscall_rules.h"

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
// instructions libseccomp and the generator emit; nullopt for any other.
std::optional<std::uint32_t> Run(const std::vector<sock_filter>& program,
                                 const seccomp_data& data) {
  std::uint32_t a = 0;
  std::uint32_t memory[BPF_MEMWORDS] = {};
  for (std::size_t pc = 0; pc < program.size(); ++pc) {
    const sock_filter& op = program[pc];
    switch (op.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (op.k % 4 != 0 || op.k + 4 > sizeof data) return std::nullopt;
        std::memcpy(&a, reinterpret_cast<const char*>(&data) + op.k, 4);
        break;
      case BPF_LD | BPF_MEM:
        if (op.k >= BPF_MEMWORDS) return std::nullopt;
        a = memory[op.k];
        break;
      case BPF_ST:
        if (op.k >= BPF_MEMWORDS) return std::nullopt;
        memory[op.k] = a;
        break;
      case BPF_ALU | BPF_AND | BPF_K:
        a &= op.k;
        break;
      case BPF_JMP | BPF_JA:
        pc += op.k;
        break;
      case BPF_JMP | BPF_JEQ | BPF_K:
        pc += a == op.k ? op.jt : op.jf;
        break;
      case BPF_JMP | BPF_JGT | BPF_K:
        pc += a > op.k ? op.jt : op.jf;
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

struct Architecture {
  const char* name;
  std::uint32_t audit_arch;
  const CompiledFilter& (*filter_for)(bool, bool);
};

constexpr Architecture kArchitectures[] = {
    {"x86_64", AUDIT_ARCH_X86_64, for_x86_64::CompiledFilterFor},
    {"aarch64", AUDIT_ARCH_AARCH64, for_aarch64::CompiledFilterFor},
};

std::vector<sock_filter> WithPid(const CompiledFilter& compiled) {
  std::vector<sock_filter> program(compiled.program.begin(),
                                   compiled.program.end());
  for (const std::uint16_t slot : compiled.pid_slots) program[slot].k = kPid;
  return program;
}

// The call's number on arch (libseccomp's table, or the rule's own), or -1
// when the architecture lacks it.
int NumberOn(const Architecture& arch, const SyscallRule& rule) {
  const int number =
      seccomp_syscall_resolve_name_arch(arch.audit_arch, rule.name);
  if (number == __NR_SCMP_ERROR) return rule.number;
  return number;
}

struct Case {
  std::uint64_t arg;
  bool refused;
};

// An argument the rule refuses and one it keeps. No two rules of one call
// refuse the other's kept argument in these tables: 0 is kept by each.
std::vector<Case> CasesFor(const SyscallRule& rule) {
  switch (rule.when) {
    case When::kAlways:
      return {{0, true}};
    case When::kAnyBitSet:
      return {{rule.value & (~rule.value + 1), true}, {0, false}};
    case When::kNoBitSet:
      return {{0, true}, {rule.value, false}};
    case When::kLow32Equals:
      return {
          {rule.value, true}, {rule.value | (1ULL << 32), true}, {0, false}};
    case When::kNotOwnPid:
      return {{kPid, false}, {kPid + 1, true}, {(1ULL << 32) | kPid, true}};
  }
  return {};
}

std::uint32_t Verdict(const std::vector<sock_filter>& program,
                      std::uint32_t audit_arch, int number, unsigned arg,
                      std::uint64_t value) {
  seccomp_data data{};
  data.nr = number;
  data.arch = audit_arch;
  data.args[arg] = value;
  const std::optional<std::uint32_t> verdict = Run(program, data);
  EXPECT_TRUE(verdict.has_value()) << "the program is not one this test reads";
  return verdict.value_or(0);
}

void ExpectRules(const std::vector<sock_filter>& program,
                 const Architecture& arch, std::span<const SyscallRule> rules,
                 bool in_force) {
  for (const SyscallRule& rule : rules) {
    const int number = NumberOn(arch, rule);
    if (number < 0) continue;  // the architecture lacks the call
    for (const Case& c : CasesFor(rule)) {
      SCOPED_TRACE(std::string(rule.name) + " with argument " +
                   std::to_string(rule.arg) + " = " + std::to_string(c.arg));
      const std::uint32_t refused =
          SECCOMP_RET_ERRNO | static_cast<unsigned>(rule.error);
      const std::uint32_t verdict =
          Verdict(program, arch.audit_arch, number, rule.arg, c.arg);
      if (c.refused && in_force) {
        EXPECT_EQ(verdict, refused);
      } else {
        EXPECT_EQ(verdict, SECCOMP_RET_ALLOW);
      }
    }
  }
}

TEST(CompiledFilter, EachArchitecturesProgramAnswersAsItsRules) {
  for (const Architecture& arch : kArchitectures) {
    for (const bool keep_tracing : {false, true}) {
      for (const bool refuse_unix : {false, true}) {
        SCOPED_TRACE(std::string(arch.name) +
                     (keep_tracing ? ", keeping tracing" : "") +
                     (refuse_unix ? ", refusing UNIX sockets" : ""));
        const std::vector<sock_filter> program =
            WithPid(arch.filter_for(keep_tracing, refuse_unix));
        ASSERT_LE(program.size(), BPF_MAXINSNS);
        ExpectRules(program, arch, kSyscallRules, true);
        ExpectRules(program, arch, kTracingRules, !keep_tracing);
        ExpectRules(program, arch, kStaticRules, refuse_unix);
        // What the program lives on.
        for (const char* name : {"read", "write", "close", "futex", "connect",
                                 "sendto", "recvfrom", "mmap", "getpid"}) {
          SCOPED_TRACE(name);
          EXPECT_EQ(
              Verdict(program, arch.audit_arch,
                      seccomp_syscall_resolve_name_arch(arch.audit_arch, name),
                      0, 0),
              SECCOMP_RET_ALLOW);
        }
        EXPECT_EQ(Verdict(program, AUDIT_ARCH_I386, 11, 0, 0),
                  SECCOMP_RET_KILL_PROCESS);
      }
    }
  }
}

}  // namespace
