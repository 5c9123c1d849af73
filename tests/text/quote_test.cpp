/*
 * Checks that QuoteForMessage wraps text in double quotes, escapes control and malformed bytes,
 * and keeps valid UTF-8 as it is.
 */
#include "text/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace grouppost::text {
namespace {

TEST(QuoteForMessage, EscapesWhatCannotStandInOneLine) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // Malformed sequences are escaped only as far as they are broken: in E2 C3 A9 the stray E2
  // becomes \xe2, while C3 A9 stays a character. The NUL row passes its length, or the string
  // would end up empty.
  const Case cases[] = {
      {"", R"("")"},
      {"http://example.com/a b", R"("http://example.com/a b")"},
      {"say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1b\x1f\x7f", 5), R"("\x00\x01\x1b\x1f\x7f")"},
      {"'<&>%", R"("'<&>%")"},
      {"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80\""},
      // Invalid UTF-8, byte by byte, as the JSON encoder reads it.
      {"\xff\x80", R"("\xff\x80")"},
      {"\xE2\x82z", R"("\xe2\x82z")"},
      {"\xC0\xAF", R"("\xc0\xaf")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},
      {"\xF4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"\xE2\xC3\xA9", "\"\\xe2\xC3\xA9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(QuoteForMessage(c.text), c.quoted);
  }
}

}  // namespace
}  // namespace grouppost::text
