#pragma once

namespace grouppost::lockdown {

// The Landlock ABI version of the running kernel; 0 when it has no Landlock
// (before Linux 5.13, switched off at boot, or a system call that an
// emulator or a seccomp policy refuses).
int LandlockAbi();

// Makes the file system read-only for this process and its future threads:
// a Landlock domain that handles every file-system right known at abi
// (LandlockAbi()) and grants only reading files and listing directories
// beneath "/". From ABI 6 it also scopes abstract UNIX sockets and signals
// to the domain. False when any step is refused; nothing is then in force.
bool RestrictFileSystemToReading(int abi);

}  // namespace grouppost::lockdown
