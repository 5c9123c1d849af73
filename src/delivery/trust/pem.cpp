#include "delivery/trust/pem.h"

#include <cstddef>

#include "text/base64.h"

namespace grouppost::delivery::trust {
namespace {

constexpr std::size_t kMaxLine = 200;  // OpenSSL reads a line in 255 bytes
constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kTail = "-----";

// What OpenSSL's reader strips from the end of each line: every byte that,
// as a signed char, is not above a space.
std::string_view StripLineEnd(std::string_view line) {
  while (!line.empty()) {
    const auto byte = static_cast<unsigned char>(line.back());
    if (byte > ' ' && byte < 0x80) break;
    line.remove_suffix(1);
  }
  return line;
}

std::optional<std::string_view> BeginName(std::string_view line) {
  if (line.size() < kBegin.size() + kTail.size() || !line.starts_with(kBegin) ||
      !line.ends_with(kTail)) {
    return std::nullopt;
  }
  return line.substr(kBegin.size(), line.size() - kBegin.size() - kTail.size());
}

std::optional<PemKind> KindOf(std::string_view name) {
  if (name == "CERTIFICATE" || name == "X509 CERTIFICATE") {
    return PemKind::kCertificate;
  }
  if (name == "TRUSTED CERTIFICATE") return PemKind::kTrustedCertificate;
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<PemBlock>> ReadCertificateBlocks(
    std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<PemBlock> blocks;
  std::optional<std::string_view> name;  // of the block being read
  PemKind kind = PemKind::kCertificate;
  std::string base64;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (raw.size() > kMaxLine || raw.starts_with("\xEF\xBB\xBF")) {
      return std::nullopt;
    }
    const std::string_view line = StripLineEnd(raw);
    if (!name) {
      name = BeginName(line);
      if (!name) continue;
      const std::optional<PemKind> named = KindOf(*name);
      if (!named) return std::nullopt;
      kind = *named;
      base64.clear();
      continue;
    }
    if (line.starts_with(kEnd)) {
      const std::string_view end_name = line.substr(kEnd.size());
      if (!end_name.starts_with(*name) ||
          end_name.substr(name->size()) != kTail) {
        return std::nullopt;
      }
      PemBlock block{kind, std::string()};
      block.der.reserve(base64.size() / 4 * 3);
      if (!text::AppendBase64Decoded(base64, &block.der)) return std::nullopt;
      blocks.push_back(std::move(block));
      name.reset();
      continue;
    }
    // An empty line would end a header, and a header may encrypt. The
    // decoder refuses any byte but base64's.
    if (line.empty()) return std::nullopt;
    base64 += line;
  }
  if (name) return std::nullopt;
  return blocks;
}

}  // namespace grouppost::delivery::trust
