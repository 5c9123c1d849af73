#include "lockdown/lockdown.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include "lockdown/landlock.h"
#include "lockdown/no_new_privileges.h"
#include "lockdown/syscall_filter.h"

namespace grouppost::lockdown {

namespace {

// Valgrind 3.19 (Debian 12's) knows neither Landlock's calls nor seccomp's:
// it refuses them, as the step would be refused anyway, but writes a warning
// to standard error for each, which scripts read. A native run answers no
// valgrind request, so nothing outside valgrind can turn the steps off.
bool UnderValgrind() {
#if defined(RUNNING_ON_VALGRIND)
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

}  // namespace

// No new privileges first: without CAP_SYS_ADMIN, Landlock and seccomp
// require it; capabilities before the filter, which refuses capset.
// Valgrind's translations are executable memory made as it runs.
LockdownReport LockDown() { return LockDown(FilterIsForStaticBinary()); }

LockdownReport LockDown(bool static_binary) {
  LockdownReport report;
  report.no_new_privileges = ForbidNewPrivileges();
  report.capabilities_dropped = DropCapabilities();
  if (UnderValgrind()) return report;
  report.no_executable_gain = ForbidExecutableMemoryGain();
  report.landlock_abi = LandlockAbi();
  report.file_system_read_only =
      RestrictFileSystemToReading(report.landlock_abi);
  report.syscall_filter = InstallSyscallFilter(static_binary);
  return report;
}

}  // namespace grouppost::lockdown
