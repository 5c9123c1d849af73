#pragma once

namespace grouppost::lockdown {

// Whether the filter leaves ptrace and clone without CLONE_THREAD open: in
// a build under AddressSanitizer, whose leak checker stops the world at exit
// from a cloned task that attaches to every thread with ptrace.
bool FilterKeepsTracing();

// Installs a seccomp deny-list (kSyscallRules, and kTracingRules unless
// FilterKeepsTracing) for this thread and every thread it makes later:
// execve, execveat, making processes other than threads, tracing, other
// processes' memory, every change to the file system (opening for writing,
// creating or truncating; removing, renaming and linking names; a file's
// mode, owner, attributes, times and size), typing into a terminal
// (TIOCSTI, TIOCLINUX), signals to other processes, mounting, namespaces,
// BPF, perf events, userfaultfd, io_uring, kernel images and modules, and
// the kernel's key store fail with EPERM; clone3 and openat2 fail with
// ENOSYS, so that the C library falls back to clone and openat, whose
// flags the filter can read. write(2) stays open: standard output and
// error are descriptors opened before. A call made for another
// architecture than the binary's kills the process. False when libseccomp
// or the kernel refuses; nothing is then in force.
bool InstallSyscallFilter();

}  // namespace grouppost::lockdown
