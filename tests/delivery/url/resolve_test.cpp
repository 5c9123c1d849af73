#include "delivery/url/resolve.h"

#include <gtest/gtest.h>

#include <string>

#include "delivery/url/format.h"
#include "url_testing.h"

namespace grouppost::delivery::url {
namespace {

using test_helpers::Describe;
using test_helpers::Parsed;

TEST(ResolveReference, ResolvesAgainstHierarchicalBase) {
  struct Case {
    std::string reference;
    std::string resolved;  // as DisplayUrl shows it
  };
  const Case cases[] = {
      // Normal examples.
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Abnormal examples.
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
      // No authority, and a path that starts with "//" once dot segments go:
      // shown as such, not as a URL whose host is "g".
      {"http:/.//g", "http:/.//g"},
      // Absolute and network-path references lose their dot segments too.
      {"https://x/a/../b/./c/..", "https://x/b/"},
      {"//other:8080/p/../q?z", "http://other:8080/q?z"},
  };
  const Url base = Parsed("http://a/b/c/d;p?q");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.reference));
    const Result<Url> resolved = ResolveReference(base, c.reference);
    ASSERT_TRUE(resolved.ok()) << resolved.failure().message;
    EXPECT_EQ(DisplayUrl(resolved.value()), c.resolved);
  }
}

TEST(ResolveReference, KeepsBaseAuthorityAndDropsBaseFragment) {
  struct Case {
    std::string base;
    std::string reference;
    std::string resolved;  // every field, as Describe gives them
  };
  const Case cases[] = {
      // An empty path under an authority merges as "/".
      {"http://h", "g", "scheme=http authority host=h path=/g"},
      {"http://h?q", "", "scheme=http authority host=h path= query=q"},
      {"https://u:p@[::1]:81/a/b#f", "../c",
       "scheme=https authority user=u password=p host=::1 ipv6 port=81 "
       "path=/c"},
      {"http://h/a#f", "", "scheme=http authority host=h path=/a"},
      {"http://h/a#f", "#g", "scheme=http authority host=h path=/a fragment=g"},
      {"http://u@h/a", "//k/b", "scheme=http authority host=k path=/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.base + " + " + c.reference));
    const Result<Url> resolved = ResolveReference(Parsed(c.base), c.reference);
    ASSERT_TRUE(resolved.ok()) << resolved.failure().message;
    EXPECT_EQ(Describe(resolved.value()), c.resolved);
  }
}

TEST(ResolveReference, FailsWhenReferenceDoesNotParse) {
  const Result<Url> resolved = ResolveReference(Parsed("http://h/"), "/a%zz");
  ASSERT_FALSE(resolved.ok());
  EXPECT_EQ(resolved.failure().message,
            R"(parse "/a%zz": invalid percent escape "%zz")");
}

}  // namespace
}  // namespace grouppost::delivery::url
