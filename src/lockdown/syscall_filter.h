#pragma once

namespace grouppost::lockdown {

// Whether the filter leaves ptrace and clone without CLONE_THREAD open: in
// a build under AddressSanitizer, whose leak checker stops the world at exit
// from a cloned task that attaches to every thread with ptrace.
bool FilterKeepsTracing();

// Whether the filter refuses socket(AF_UNIX, ...) (kStaticRules): in the
// static binary, which never needs a UNIX socket.
bool FilterRefusesUnixSockets();

// Installs a seccomp deny-list (kSyscallRules, kTracingRules unless
// FilterKeepsTracing, kStaticRules if FilterRefusesUnixSockets), compiled
// when the program was built, for this thread and every thread it makes later:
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
// architecture than the binary's kills the process. False when the kernel
// refuses; nothing is then in force.
bool InstallSyscallFilter();

// The same with kStaticRules or without, whatever the build: the default
// build's tests check the static binary's rules with it.
bool InstallSyscallFilter(bool refuse_unix_sockets);

}  // namespace grouppost::lockdown
