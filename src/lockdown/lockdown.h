#pragma once

namespace grouppost::lockdown {

// What LockDown put in place. Each step is best effort: one that the kernel,
// an emulator or a container runtime refuses stays undone, and the run goes
// on as it would have without it.
struct LockdownReport {
  bool no_new_privileges = false;      // PR_SET_NO_NEW_PRIVS is set
  bool capabilities_dropped = false;   // every capability set is empty
  bool no_executable_gain = false;     // PR_SET_MDWE is set
  int landlock_abi = 0;                // the kernel's Landlock ABI; 0: none
  bool file_system_read_only = false;  // the Landlock domain is in force
  bool syscall_filter = false;         // the seccomp allow-list is in force
};

// Gives up, for the rest of the run, what the program never needs once its
// command line is parsed: gaining privileges (execve of a set-user-ID file
// included), every capability, new executable memory, changing the file
// system in any way (reading stays open), and every system call but those a
// post makes. Call while the process has one thread, so that every thread
// made later inherits it. Never fails.
LockdownReport LockDown();

// The same with the static binary's filter or the default build's,
// whatever the build (InstallSyscallFilter).
LockdownReport LockDown(bool static_binary);

}  // namespace grouppost::lockdown
