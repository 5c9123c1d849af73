#pragma once

namespace grouppost::lockdown {

// Sets PR_SET_NO_NEW_PRIVS: from now on no execve grants a privilege (set-
// user-ID bits, file capabilities), and Landlock and seccomp may be used
// without CAP_SYS_ADMIN. False when the kernel refuses.
bool ForbidNewPrivileges();

}  // namespace grouppost::lockdown
