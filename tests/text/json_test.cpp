#include "text/json.h"

#include <gtest/gtest.h>

#include <string>

namespace grouppost::text {
namespace {

TEST(EncodeJsonString, EncodesEachKindOfByte) {
  struct Case {
    std::string value;
    std::string encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text 123", "plain text 123"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"a\\b", "a\\\\b"},
      {"a\nb", "a\\nb"},
      {"a\rb", "a\\rb"},
      {"a\tb", "a\\tb"},
      // No short forms for backspace and form feed.
      {"\b\f", "\\u0008\\u000c"},
      {std::string("\0", 1), "\\u0000"},
      {"\x01\x1b\x1f", "\\u0001\\u001b\\u001f"},
      {"<b>&amp;", "\\u003cb\\u003e\\u0026amp;"},
      {"\x7f", "\x7f"},
      {"/'", "/'"},
      {"a\xE2\x80\xA8z\xE2\x80\xA9", "a\\u2028z\\u2029"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // Highest code point of each length, and the first and last outside
      // the surrogates.
      {"\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80",
       "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    EXPECT_EQ(EncodeJsonString(c.value), c.encoded);
  }
}

// Each byte that does not belong to a well-formed sequence becomes one
// replacement character; a truncated sequence gives one per byte, and the
// byte that cut it short is read afresh.
TEST(EncodeJsonString, ReplacesEachInvalidByte) {
  struct Case {
    std::string value;
    std::string encoded;
  };
  const Case cases[] = {
      {"\xff", "\\ufffd"},
      {"a\x80z", "a\\ufffdz"},                    // lone continuation
      {"\xC3", "\\ufffd"},                        // truncated at the end
      {"\xE2\x82", "\\ufffd\\ufffd"},             // truncated at the end
      {"\xE2\x82z", "\\ufffd\\ufffdz"},           // cut short by ASCII
      {"\xE2\xC3\xA9", "\\ufffd\xC3\xA9"},        // cut short by a lead
      {"\xF0\x9F\x98", "\\ufffd\\ufffd\\ufffd"},  // three of four bytes
      {"\xC0\xAF", "\\ufffd\\ufffd"},             // overlong "/"
      {"\xC1\xBF", "\\ufffd\\ufffd"},             // overlong
      {"\xE0\x80\xAF", "\\ufffd\\ufffd\\ufffd"},  // overlong
      {"\xF0\x80\x80\xAF", "\\ufffd\\ufffd\\ufffd\\ufffd"},  // overlong
      {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},             // surrogate U+D800
      {"\xED\xBF\xBF", "\\ufffd\\ufffd\\ufffd"},             // surrogate U+DFFF
      {"\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},  // above U+10FFFF
      {"\xF5\x80\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"\xF8\x88\x80\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    EXPECT_EQ(EncodeJsonString(c.value), c.encoded);
  }
}

}  // namespace
}  // namespace grouppost::text
