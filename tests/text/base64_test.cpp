/*
 * Checks base64 decoding against a table of accepted and refused inputs, including misplaced
 * padding, whitespace and the URL-safe alphabet.
 */
#include "text/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace grouppost::text {
namespace {

TEST(AppendBase64Decoded, DecodesOnlyWholeGroupsOfTheAlphabet) {
  struct Case {
    std::string encoded;
    std::optional<std::string> bytes;  // nullopt: refused
  };
  // In "TR==", R is 010001: its top two bits complete "M" and the low four are dropped, so it
  // decodes like "TQ==".
  const Case cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TR==", "M"},  // unused bits ignored
      {"+/+/", "\xfb\xff\xbf"},
      {std::string("AAAA"), std::string(3, '\0')},
      {"TWF", std::nullopt},
      {"TWFu TWFu", std::nullopt},
      {"TWFu\n", std::nullopt},
      {"TQ=A", std::nullopt},
      {"T===", std::nullopt},
      {"TQ==TWFu", std::nullopt},
      {"TW-_", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    // Starting non-empty shows that decoding appends: "TWE=" must leave "xMa".
    std::string out = "x";
    const bool ok = AppendBase64Decoded(c.encoded, &out);
    EXPECT_EQ(ok, c.bytes.has_value());
    if (c.bytes) {
      EXPECT_EQ(out, "x" + *c.bytes);
    }
  }
}

}  // namespace
}  // namespace grouppost::text
