/*
 * Runs the helper under four settings of its variable and checks the single result that each call
 * reports. Each round sets the environment through a guard object and diverts GoogleTest's results
 * into an array, since the skip or failure provoked would otherwise count as this test's own.
 */
#include "support/skip_or_fail.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace {

using grouppost::test_support::SkipOrFail;
using testing::TestPartResult;

// Sets GROUPPOST_NO_SKIP (nullopt: unsets it) for its lifetime, then puts
// back what the run was given.
class NoSkipSetting {
 public:
  explicit NoSkipSetting(const std::optional<std::string>& value) {
    // Copied at once, because the setenv or unsetenv that follows may invalidate getenv's pointer.
    if (const char* given = getenv(kName)) given_ = given;
    Set(value);
  }
  // A variable that was absent leaves given_ empty and is unset again, not set to "".
  ~NoSkipSetting() { Set(given_); }
  NoSkipSetting(const NoSkipSetting&) = delete;
  NoSkipSetting& operator=(const NoSkipSetting&) = delete;

 private:
  static constexpr const char* kName = "GROUPPOST_NO_SKIP";
  static void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(kName, value->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }
  std::optional<std::string> given_;
};

// GoogleTest 1.15 and later end a result's message with a newline; 1.12
// (Debian 12's) does not.
std::string WithoutFinalNewline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(SkipOrFail, SkipsUnlessGroupPostNoSkipIsOne) {
  struct Case {
    std::optional<std::string> no_skip;
    TestPartResult::Type type;
    std::string message;
  };
  const Case cases[] = {
      {std::nullopt, TestPartResult::kSkip, "nghttpd missing"},
      {"", TestPartResult::kSkip, "nghttpd missing"},
      {"0", TestPartResult::kSkip, "nghttpd missing"},
      {"1", TestPartResult::kFatalFailure,
       "Failed\nnghttpd missing (GROUPPOST_NO_SKIP=1: nothing may skip)"},
  };
  for (const Case& c : cases) {
    // Not SCOPED_TRACE: the trace would join the message intercepted.
    const std::string row = c.no_skip.value_or("(unset)");
    // Lives for one round, so the run's own setting is back before the next row starts.
    const NoSkipSetting setting(c.no_skip);
    testing::TestPartResultArray results;
    {
      // This scope must close before the checks below: while the reporter lives, their failures
      // would land in results too and go unseen.
      const testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::
              INTERCEPT_ONLY_CURRENT_THREAD,
          &results);
      SkipOrFail("nghttpd missing");
    }
    // Fatal, because the lines below read entry 0, which must exist.
    ASSERT_EQ(results.size(), 1) << row;
    EXPECT_EQ(results.GetTestPartResult(0).type(), c.type) << row;
    const std::string message =
        WithoutFinalNewline(results.GetTestPartResult(0).message());
    EXPECT_EQ(message, c.message) << row;
  }
}

}  // namespace
