#include "delivery/url/url.h"

#include <gtest/gtest.h>

#include <string>

#include "url_testing.h"

namespace grouppost::delivery::url {
namespace {

using test_helpers::Parsed;

TEST(EffectivePort, UsesOwnPortElseSchemeDefault) {
  struct Case {
    std::string text;
    int port;
  };
  const Case cases[] = {
      {"http://h/", 80},        {"https://h/", 443},
      {"http://h:8080/", 8080}, {"https://h:/", 443},
      {"http://h:0080/", 80},   {"https://h:80/", 80},
      {"ftp://h/", 0},          {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(EffectivePort(Parsed(c.text)), c.port);
  }
}

}  // namespace
}  // namespace grouppost::delivery::url
