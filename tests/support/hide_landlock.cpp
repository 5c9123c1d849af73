/*
 * Installs a seccomp filter that allows every system call except the three of Landlock, which it
 * answers with ENOSYS.
 */
#include "support/hide_landlock.h"

#include <seccomp.h>

#include <cerrno>
#include <initializer_list>

namespace grouppost::test_support {

bool HideLandlock() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) return false;
  bool added = true;
  for (const char* name : {"landlock_create_ruleset", "landlock_add_rule",
                           "landlock_restrict_self"}) {
    const int number = seccomp_syscall_resolve_name(name);
    // Once one name or rule fails, added stays false and the filter is never loaded, so no partial
    // filter takes effect.
    added = added && number != __NR_SCMP_ERROR &&
            seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), number, 0) == 0;
  }
  // libseccomp sets PR_SET_NO_NEW_PRIVS itself before it loads the filter.
  const bool loaded = added && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return loaded;
}

}  // namespace grouppost::test_support
