#pragma once

namespace grouppost::lockdown {

// Whether the filter leaves ptrace and clone without CLONE_THREAD open: in
// a build under AddressSanitizer, whose leak checker stops the world at exit
// from a cloned task that attaches to every thread with ptrace.
bool FilterKeepsTracing();

// Installs a seccomp deny-list for this thread and every thread it makes
// later: execve, execveat, making processes other than threads, tracing,
// other processes' memory, mounting, namespaces, BPF, perf events,
// userfaultfd, io_uring, kernel images and modules, and the kernel's key
// store fail with EPERM; clone3 fails with ENOSYS, so that the C library
// falls back to clone, whose flags the filter can read. A call made for
// another architecture than the binary's kills the process. False when
// libseccomp or the kernel refuses; nothing is then in force.
bool InstallSyscallFilter();

}  // namespace grouppost::lockdown
