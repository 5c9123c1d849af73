#pragma once

namespace grouppost::test_support {

// Makes this process and every process it starts later look like it runs on
// a kernel without Landlock: a seccomp filter makes the three Landlock
// system calls fail with ENOSYS. Sets PR_SET_NO_NEW_PRIVS, which a filter
// needs without CAP_SYS_ADMIN. False when the kernel refuses either.
bool HideLandlock();

}  // namespace grouppost::test_support
