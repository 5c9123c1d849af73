#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace grouppost::delivery::trust {

enum class PemKind {
  kCertificate,         // "CERTIFICATE" or "X509 CERTIFICATE"
  kTrustedCertificate,  // "TRUSTED CERTIFICATE": the DER, then its trust
};

struct PemBlock {
  PemKind kind;
  std::string der;  // the decoded contents
};

// The certificate blocks of a PEM text, in order, when every block is one
// and the text keeps to the form read here, in which OpenSSL's PEM reader
// reads the same blocks: lines of at most 200 bytes; a BEGIN and its END
// line as OpenSSL matches them (trailing white space and bytes above 0x7F
// stripped); between them, lines of base64 alone, none empty; any text
// outside the blocks, but no NUL byte and no byte order mark. LF or CRLF
// line ends. nullopt for anything else (a block of another kind, a header
// line, a block without its END line), which only OpenSSL's reader can
// judge exactly; never fails otherwise.
std::optional<std::vector<PemBlock>> ReadCertificateBlocks(
    std::string_view text);

}  // namespace grouppost::delivery::trust
