#include "lockdown/no_new_privileges.h"

#include <sys/prctl.h>

namespace grouppost::lockdown {

bool ForbidNewPrivileges() {
  return prctl(PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) == 0;
}

}  // namespace grouppost::lockdown
