#pragma once

#include <string>

namespace grouppost::test_support {

// Ends the running test as skipped for why: something of the machine that it
// needs is missing, as it may be on a developer's. Where GROUPPOST_NO_SKIP=1
// (CI), fails it instead, so that a run meant to check everything cannot lose
// a check unnoticed. Returns to the test, which must return at once:
//   if (!why.empty()) return SkipOrFail(why);
void SkipOrFail(const std::string& why);

}  // namespace grouppost::test_support
