#pragma once

namespace grouppost::lockdown {

// Sets PR_SET_NO_NEW_PRIVS: from now on no execve grants a privilege (set-
// user-ID bits, file capabilities), and Landlock and seccomp may be used
// without CAP_SYS_ADMIN. False when the kernel refuses.
bool ForbidNewPrivileges();

// Gives up every capability for the rest of the run, so that a process run
// as root keeps none of root's powers: the bounding set and the securebits
// SECBIT_NOROOT and SECBIT_NO_CAP_AMBIENT_RAISE, locked, where it holds
// CAP_SETPCAP; then the ambient set; then the effective, permitted and
// inheritable sets. Files are still read as the user, as root by their
// owner's bits. False when the last step is refused.
bool DropCapabilities();

// Sets PR_SET_MDWE (Linux 6.3 and later): no mapping may be made both
// writable and executable, nor become executable later. False when the
// kernel lacks it.
bool ForbidExecutableMemoryGain();

}  // namespace grouppost::lockdown
