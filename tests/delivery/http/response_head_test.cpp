#include "delivery/http/response_head.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace grouppost::delivery::http {
namespace {

TEST(ParseStatusLine, ReadsTheCodeOrRejectsTheLine) {
  struct Case {
    std::string line;
    std::optional<int> status;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", 200},
      {"HTTP/1.0 302 Found\r\n", 302},
      {"HTTP/2 204 \r\n", 204},
      {"HTTP/2 500\r\n", 500},
      {"HTTP/1.1 201\n", 201},
      {"HTTP/1.1 20 OK\r\n", std::nullopt},
      {"HTTP/1.1 2000 OK\r\n", std::nullopt},
      {"HTTP/1.1  200 OK\r\n", std::nullopt},
      {"HTTP/x 200 OK\r\n", std::nullopt},
      {"HTTP/1. 200 OK\r\n", std::nullopt},
      {"http/1.1 200 OK\r\n", std::nullopt},
      {"Location: /x\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ParseStatusLine(c.line), c.status);
  }
}

TEST(HeaderValue, MatchesTheNameWithoutCaseAndTrimsTheValue) {
  struct Case {
    std::string line;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"Location: http://127.0.0.2/next\r\n", "http://127.0.0.2/next"},
      {"location:/relative\r\n", "/relative"},
      {"LOCATION: \t/spaced \t\r\n", "/spaced"},
      {"Location:\r\n", ""},
      {"Locations: /x\r\n", std::nullopt},
      {"Location /x\r\n", std::nullopt},
      {"X-Location: /x\r\n", std::nullopt},
      {"\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<std::string_view> value =
        HeaderValue(c.line, "Location");
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_EQ(*value, *c.value);
    }
  }
}

struct HeadRun {
  bool complete_at_last_line = false;
  bool complete_before = false;
  int status = 0;
  std::optional<std::string> location;
};

HeadRun Feed(const std::vector<std::string>& lines) {
  ResponseHead head;
  HeadRun run;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool complete = head.AddLine(lines[i]);
    if (i + 1 < lines.size()) {
      run.complete_before = run.complete_before || complete;
    } else {
      run.complete_at_last_line = complete;
    }
  }
  run.status = head.status();
  run.location = head.location();
  return run;
}

TEST(ResponseHead, CompletesAtTheEmptyLineOfTheFinalHead) {
  const HeadRun run =
      Feed({"HTTP/1.1 302 Found\r\n", "Content-Length: 0\r\n",
            "Location: /next\r\n", "Location: /other\r\n", "\r\n"});
  EXPECT_FALSE(run.complete_before);
  EXPECT_TRUE(run.complete_at_last_line);
  EXPECT_EQ(run.status, 302);
  EXPECT_EQ(run.location, "/next");
}

TEST(ResponseHead, PassesOverInterimHeads) {
  const HeadRun run =
      Feed({"HTTP/1.1 103 Early Hints\r\n", "Location: /hint\r\n", "\r\n",
            "HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "\r\n"});
  EXPECT_FALSE(run.complete_before);
  EXPECT_TRUE(run.complete_at_last_line);
  EXPECT_EQ(run.status, 200);
  EXPECT_EQ(run.location, std::nullopt);
}

TEST(ResponseHead, IgnoresLinesBeforeAStatusLine) {
  const HeadRun run = Feed({"\r\n", "garbage\r\n", "HTTP/2 201 \r\n", "\r\n"});
  EXPECT_FALSE(run.complete_before);
  EXPECT_TRUE(run.complete_at_last_line);
  EXPECT_EQ(run.status, 201);
}

}  // namespace
}  // namespace grouppost::delivery::http
