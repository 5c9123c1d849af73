#include "delivery/trust/name_key.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <optional>
#include <string>
#include <vector>

namespace grouppost::delivery::trust {
namespace {

struct Attribute {
  std::string type;       // "CN", "O", ...
  int string_type;        // V_ASN1_UTF8STRING, ...
  std::string value;      // as encoded in that type
  bool same_rdn = false;  // joins the RDN before it
};

// The DER of a name with these attributes, each value encoded as given.
std::string NameDer(const std::vector<Attribute>& attributes) {
  X509_NAME* name = X509_NAME_new();
  for (const Attribute& a : attributes) {
    X509_NAME_add_entry_by_txt(
        name, a.type.c_str(), a.string_type,
        reinterpret_cast<const unsigned char*>(a.value.data()),
        static_cast<int>(a.value.size()), -1, a.same_rdn ? -1 : 0);
  }
  unsigned char* der = nullptr;
  const int length = i2d_X509_NAME(name, &der);
  std::string bytes(reinterpret_cast<char*>(der),
                    static_cast<std::size_t>(length));
  OPENSSL_free(der);
  X509_NAME_free(name);
  return bytes;
}

// The DER of a name of one common name, its value of this tag and bytes as
// they are, which OpenSSL's name builder would refuse to encode.
std::string RawCommonName(char tag, const std::string& value) {
  const std::string attribute = std::string("\x06\x03\x55\x04\x03", 5) + tag +
                                static_cast<char>(value.size()) + value;
  const std::string rdn =
      "\x30" + std::string(1, static_cast<char>(attribute.size())) + attribute;
  const std::string set =
      "\x31" + std::string(1, static_cast<char>(rdn.size())) + rdn;
  return "\x30" + std::string(1, static_cast<char>(set.size())) + set;
}

bool OpenSslHoldsEqual(const std::string& a, const std::string& b) {
  const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
  const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
  X509_NAME* na = d2i_X509_NAME(nullptr, &pa, static_cast<long>(a.size()));
  X509_NAME* nb = d2i_X509_NAME(nullptr, &pb, static_cast<long>(b.size()));
  const bool equal =
      na != nullptr && nb != nullptr && X509_NAME_cmp(na, nb) == 0;
  X509_NAME_free(na);
  X509_NAME_free(nb);
  return equal;
}

TEST(NameKey, EqualForNamesOpenSslHoldsEqual) {
  constexpr int kUtf8 = V_ASN1_UTF8STRING;
  constexpr int kPrintable = V_ASN1_PRINTABLESTRING;
  constexpr int kIa5 = V_ASN1_IA5STRING;
  constexpr int kT61 = V_ASN1_T61STRING;
  constexpr int kBmp = V_ASN1_BMPSTRING;
  struct Case {
    std::string name;
    std::vector<Attribute> a;
    std::vector<Attribute> b;
    bool equal;  // as OpenSSL holds them, which the test checks too
  };
  const std::vector<Case> cases = {
      {"same", {{"CN", kUtf8, "Root CA"}}, {{"CN", kUtf8, "Root CA"}}, true},
      {"other string type, case and spaces",
       {{"CN", kPrintable, "  Root   CA "}},
       {{"CN", kUtf8, "root ca"}},
       true},
      {"IA5 and UTF-8", {{"CN", kIa5, "ca"}}, {{"CN", kUtf8, "CA"}}, true},
      {"Latin-1 and UTF-8",
       {{"O", kT61, "Caf\xE9"}},
       {{"O", kUtf8, "caf\xC3\xA9"}},
       true},
      {"BMP and UTF-8",
       {{"O", kBmp, std::string("\0C\0a\0f\0\xE9", 8)}},
       {{"O", kUtf8, "CAF\xC3\xA9"}},
       true},
      {"non-ASCII letters keep their case",
       {{"O", kUtf8, "\xC3\x89"}},
       {{"O", kUtf8, "\xC3\xA9"}},
       false},
      {"attributes of one RDN in either order",
       {{"O", kUtf8, "x"}, {"CN", kUtf8, "y", true}},
       {{"CN", kUtf8, "y"}, {"O", kUtf8, "x", true}},
       true},
      {"one RDN or two",
       {{"O", kUtf8, "x"}, {"CN", kUtf8, "y", true}},
       {{"O", kUtf8, "x"}, {"CN", kUtf8, "y"}},
       false},
      {"RDNs in another order",
       {{"O", kUtf8, "x"}, {"CN", kUtf8, "y"}},
       {{"CN", kUtf8, "y"}, {"O", kUtf8, "x"}},
       false},
      {"other value", {{"CN", kUtf8, "a"}}, {{"CN", kUtf8, "b"}}, false},
      {"other type", {{"CN", kUtf8, "a"}}, {{"O", kUtf8, "a"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = NameDer(c.a);
    const std::string b = NameDer(c.b);
    ASSERT_EQ(OpenSslHoldsEqual(a, b), c.equal);
    const std::optional<std::uint64_t> key_a = NameKey(a);
    const std::optional<std::uint64_t> key_b = NameKey(b);
    ASSERT_TRUE(key_a && key_b);
    EXPECT_EQ(*key_a == *key_b, c.equal);
  }
}

TEST(NameKey, NoKeyForWhatOpenSslMightReadOtherwise) {
  struct Case {
    std::string name;
    std::string der;
  };
  const Case cases[] = {
      {"not a name", std::string("\x04\x00", 2)},
      {"bytes after the name", NameDer({{"CN", V_ASN1_UTF8STRING, "a"}}) + "x"},
      {"invalid UTF-8", RawCommonName('\x0C', "\xC3(")},
      {"overlong UTF-8", RawCommonName('\x0C', "\xC0\xAF")},
      {"a surrogate in a BMP string",
       RawCommonName('\x1E', std::string("\xD8\x00", 2))},
      {"odd BMP length", RawCommonName('\x1E', std::string("\0a\0", 3))},
      {"a value of another type", RawCommonName('\x04', "ab")},
      {"an empty RDN", std::string("\x30\x02\x31\x00", 4)},
  };
  // The same layout with a valid value has a key.
  ASSERT_NE(NameKey(RawCommonName('\x0C', "ok")), std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameKey(c.der), std::nullopt);
  }
}

}  // namespace
}  // namespace grouppost::delivery::trust
