/*
 * Pins the exact JSON request body built from a group id and a text. Each body is compared as a
 * whole string, so a change in key order, spacing or escaping fails the test.
 */
#include "delivery/deliver.h"

#include <gtest/gtest.h>

#include <string>

namespace grouppost::delivery {
namespace {

TEST(BuildMessageBody, WritesCompactObjectWithKeysInOrder) {
  struct Case {
    std::string group_id;
    std::string text;
    std::string body;
  };
  const Case cases[] = {
      {"team", "hello", R"({"group_id":"team","text":"hello","type":"text"})"},
      // A group id of digits stays a string.
      {"12345", "hi", R"({"group_id":"12345","text":"hi","type":"text"})"},
      {"", "hi", R"({"group_id":"","text":"hi","type":"text"})"},
      {"a\"b", "x y", R"({"group_id":"a\"b","text":"x y","type":"text"})"},
      {"g", "<\n\t\x01\xff and caf\xC3\xA9 cr\xC3\xA8me",
       "{\"group_id\":\"g\",\"text\":\"\\u003c\\n\\t\\u0001\\ufffd and "
       "caf\xC3\xA9 cr\xC3\xA8me\",\"type\":\"text\"}"},
  };
  for (const Case& c : cases) {
    // The last case holds control bytes and an invalid 0xFF; PrintToString escapes them, which
    // keeps the trace readable.
    SCOPED_TRACE(testing::PrintToString(c.group_id + "|" + c.text));
    EXPECT_EQ(BuildMessageBody(c.group_id, c.text), c.body);
  }
}

}  // namespace
}  // namespace grouppost::delivery
