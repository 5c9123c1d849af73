/*
 * Checks how UnquoteValue turns a double-quoted literal into the bytes it stands for. One table
 * covers the escapes, one covers raw bytes that are not valid UTF-8, and one lists literals that
 * must fail, all with the same message.
 */
#include "options/quoted.h"

#include <gtest/gtest.h>

#include <string>

namespace grouppost::options {
namespace {

using std::string_literals::operator""s;

TEST(UnquoteValue, ResolvesEscapes) {
  struct Case {
    std::string literal;
    std::string value;
  };
  const Case cases[] = {
      {R"("")", ""},
      {R"("plain text")", "plain text"},
      {R"("it's")", "it's"},
      {R"("\a\b\f\n\r\t\v")", "\a\b\f\n\r\t\v"},
      {R"("\\ and \"")", "\\ and \""},
      {R"("\x41\x7a\x5A")", "AzZ"},
      {R"("\101\000\377")", "A\0\xFF"s},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", "\0"s},
      {R"("\U0001F600")", "\xF0\x9F\x98\x80"},
      {R"("\U0010FFFF")", "\xF4\x8F\xBF\xBF"},
      {R"("\uD7FF\uE000")", "\xED\x9F\xBF\xEE\x80\x80"},
      {"\"tab\there\"", "tab\there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.literal));
    const Result<std::string> value = UnquoteValue(c.literal);
    ASSERT_TRUE(value.ok()) << value.failure().message;
    EXPECT_EQ(value.value(), c.value);
  }
}

TEST(UnquoteValue, ReplacesInvalidUtf8OutsideEscapesOnly) {
  struct Case {
    std::string literal;
    std::string value;
  };
  // Each bad raw byte becomes its own U+FFFD (EF BF BD), so F4 90 80 80 gives four. The same byte
  // written as an escape stays as it is. The literal is split after \xFF because the b would
  // otherwise be read as another hex digit.
  const Case cases[] = {
      {"\"caf\xC3\xA9 \xE2\x82\xAC\"", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"\"a\xFF"
       "b\"",
       "a\xEF\xBF\xBD"
       "b"},
      {"\"\xE2\x82\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short
      {"\"\xC0\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\"\xED\xA0\x80\"",                           // a surrogate
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xF4\x90\x80\x80\"",  // above 10FFFF
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\x80\\x80\"", "\xEF\xBF\xBD\x80"},
      {R"("\xFF\xE2\x82\377")", "\xFF\xE2\x82\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.literal));
    const Result<std::string> value = UnquoteValue(c.literal);
    ASSERT_TRUE(value.ok()) << value.failure().message;
    EXPECT_EQ(value.value(), c.value);
  }
}

TEST(UnquoteValue, MalformedLiteralFails) {
  // Octal escapes need three digits and must fit a byte: \400 is 256. A raw line feed fails
  // although a raw tab is accepted, and \' fails although a bare ' is fine.
  const std::string literals[] = {
      "",
      R"(")",
      R"(plain)",
      R"("no end)",
      R"(no start")",
      R"("a"b")",
      R"("a" ")",
      "\"line\nfeed\"",
      R"("\")",
      R"("ends in \")",
      R"("\'")",
      R"("\q")",
      R"("\x4")",
      R"("\xG0")",
      R"("\0")",
      R"("\08")",
      R"("\400")",
      R"("\u12")",
      R"("\u12G4")",
      R"("\uD800")",
      R"("\uDFFF")",
      R"("\U00110000")",
      R"("\UFFFFFFFF")",
      "\"\\\n\"",
  };
  for (const std::string& literal : literals) {
    SCOPED_TRACE(testing::PrintToString(literal));
    const Result<std::string> value = UnquoteValue(literal);
    // The streamed text is evaluated only when the assertion fails, so value() is called only on a
    // result that has one.
    ASSERT_FALSE(value.ok()) << testing::PrintToString(value.value());
    EXPECT_EQ(value.failure().message, "invalid syntax");
  }
}

}  // namespace
}  // namespace grouppost::options
