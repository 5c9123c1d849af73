/*
 * Picks GoogleTest's skip or fatal failure by an environment variable read anew on each call; only
 * exactly "1" selects failure.
 */
#include "support/skip_or_fail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace grouppost::test_support {

void SkipOrFail(const std::string& why) {
  const char* no_skip = std::getenv("GROUPPOST_NO_SKIP");
  if (no_skip != nullptr && std::string_view(no_skip) == "1") {
    GTEST_FAIL() << why << " (GROUPPOST_NO_SKIP=1: nothing may skip)";
  }
  GTEST_SKIP() << why;
}

}  // namespace grouppost::test_support
