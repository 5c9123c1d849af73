#pragma once

namespace grouppost::lockdown {

// Whether the filter leaves ptrace and clone without CLONE_THREAD open: in
// a build under AddressSanitizer, whose leak checker stops the world at exit
// from a cloned task that attaches to every thread with ptrace.
bool FilterKeepsTracing();

// Whether this is the static binary's filter, whose sockets are TCP and UDP
// over IPv4 and IPv6 only.
bool FilterIsForStaticBinary();

// Installs the seccomp allow-list of syscall_rules.h, compiled when the
// program was built, for this thread and every thread it makes later: the
// calls a post makes, from here to its exit, are allowed; any other fails
// with ENOSYS, as on a kernel that lacks it; an argument that a rule
// refuses fails with EPERM (opening for writing, clone but for a thread,
// an ioctl but FIONBIO, FIONREAD and TCGETS, fcntl's F_SETOWN, F_SETSIG
// and O_ASYNC, signals and prlimit64 for another process, a socket of
// another family). A call made for another architecture than the binary's
// kills the process. False when the kernel refuses; nothing is then in
// force.
bool InstallSyscallFilter();

// The same with the static binary's program or the default build's,
// whatever the build: the default build's tests check the static binary's
// rules with it.
bool InstallSyscallFilter(bool static_binary);

}  // namespace grouppost::lockdown
