#pragma once

namespace grouppost::lockdown {

// What LockDown put in place. Each step is best effort: one that the kernel,
// an emulator or a container runtime refuses stays undone, and the run goes
// on as it would have without it.
struct LockdownReport {
  bool no_new_privileges = false;      // PR_SET_NO_NEW_PRIVS is set
  int landlock_abi = 0;                // the kernel's Landlock ABI; 0: none
  bool file_system_read_only = false;  // the Landlock domain is in force
  bool syscall_filter = false;         // the seccomp deny-list is in force
};

// Gives up, for the rest of the run, what the program never needs once its
// command line is parsed: gaining privileges (execve of a set-user-ID file
// included), changing the file system in any way (reading stays open),
// running programs, making processes other than threads, tracing, mounting,
// namespaces, kernel modules, keys, BPF and io_uring. Call while the process
// has one thread, so that every thread made later inherits it. Never fails.
LockdownReport LockDown();

}  // namespace grouppost::lockdown
