#include "delivery/trust/pem.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace grouppost::delivery::trust {
namespace {

// What a text reads as: each block's kind and contents, or nullopt.
struct Read {
  PemKind kind;
  std::string der;
  bool operator==(const Read&) const = default;
};

std::optional<std::vector<Read>> ReadAs(const std::string& text) {
  const std::optional<std::vector<PemBlock>> blocks =
      ReadCertificateBlocks(text);
  if (!blocks) return std::nullopt;
  std::vector<Read> read;
  for (const PemBlock& block : *blocks) read.push_back({block.kind, block.der});
  return read;
}

TEST(ReadCertificateBlocks, ReadsTheFormOpenSslReadsTheSame) {
  const std::string kBegin = "-----BEGIN CERTIFICATE-----\n";
  const std::string kEnd = "-----END CERTIFICATE-----\n";
  const Read man{PemKind::kCertificate, "Man"};
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::vector<Read>> read;  // nullopt: left to OpenSSL
  };
  const Case cases[] = {
      {"empty", "", std::vector<Read>{}},
      {"text alone", "no blocks here\n", std::vector<Read>{}},
      {"one block", kBegin + "TWFu\n" + kEnd, std::vector<Read>{man}},
      {"data over lines", kBegin + "TW\nFu\n" + kEnd, std::vector<Read>{man}},
      {"CRLF, trailing blanks, no final LF",
       "-----BEGIN CERTIFICATE----- \r\nTWFu\t\r\n-----END CERTIFICATE-----",
       std::vector<Read>{man}},
      {"text between and around blocks",
       "# Label\n" + kBegin + "TWFu\n" + kEnd + "-----BEGIN X\n" +
           "-----BEGIN X509 CERTIFICATE-----\nTWE=\n"
           "-----END X509 CERTIFICATE-----\ntrailer",
       std::vector<Read>{man, {PemKind::kCertificate, "Ma"}}},
      {"trusted certificate",
       "-----BEGIN TRUSTED CERTIFICATE-----\nTQ==\n"
       "-----END TRUSTED CERTIFICATE-----\n",
       std::vector<Read>{{PemKind::kTrustedCertificate, "M"}}},
      {"a private key block",
       "-----BEGIN PRIVATE KEY-----\nTWFu\n"
       "-----END PRIVATE KEY-----\n" +
           kBegin + "TWFu\n" + kEnd,
       std::nullopt},
      {"a CRL block",
       "-----BEGIN X509 CRL-----\nTWFu\n-----END X509 CRL-----\n",
       std::nullopt},
      {"a header line", kBegin + "Proc-Type: 4,ENCRYPTED\n\nTWFu\n" + kEnd,
       std::nullopt},
      {"an empty line inside", kBegin + "TW\n\nFu\n" + kEnd, std::nullopt},
      {"a space inside", kBegin + "TW Fu\n" + kEnd, std::nullopt},
      {"bad base64", kBegin + "TWF\n" + kEnd, std::nullopt},
      {"END of another name", kBegin + "TWFu\n-----END X509 CRL-----\n",
       std::nullopt},
      {"truncated last block", kBegin + "TWFu\n" + kEnd + kBegin + "TW",
       std::nullopt},
      {"a long line", std::string(201, '#') + "\n" + kBegin + "TWFu\n" + kEnd,
       std::nullopt},
      {"a byte order mark", "\xEF\xBB\xBF" + kBegin + "TWFu\n" + kEnd,
       std::nullopt},
      {"a NUL byte", std::string("#\0\n", 3) + kBegin + "TWFu\n" + kEnd,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAs(c.text), c.read);
  }
}

}  // namespace
}  // namespace grouppost::delivery::trust
