#include "support/client_hello.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace grouppost::test_support {
namespace {

constexpr std::size_t kHandshakeRecord = 22;
constexpr std::size_t kClientHelloMessage = 1;
constexpr std::size_t kSupportedGroups = 10;
constexpr std::size_t kSupportedVersions = 43;
constexpr std::size_t kKeyShare = 51;
constexpr std::size_t kRandomSize = 32;

// The big-endian number in the first size bytes of rest, which it consumes;
// nullopt, rest unchanged, when rest is shorter.
std::optional<std::size_t> ConsumeNumber(std::string_view* rest,
                                         std::size_t size) {
  if (rest->size() < size) return std::nullopt;
  std::size_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    value = value * 256 + static_cast<unsigned char>((*rest)[i]);
  }
  rest->remove_prefix(size);
  return value;
}

// The body of a vector whose length takes length_size bytes before it,
// consumed from rest; nullopt, rest unchanged, when either runs past the end.
std::optional<std::string_view> ConsumeVector(std::string_view* rest,
                                              std::size_t length_size) {
  std::string_view after = *rest;
  const std::optional<std::size_t> length = ConsumeNumber(&after, length_size);
  if (!length || after.size() < *length) return std::nullopt;
  *rest = after.substr(*length);
  return after.substr(0, *length);
}

// The 16-bit code points of a list that fills data, its length in
// length_size bytes before it; nullopt when it does not fill data exactly.
std::optional<std::vector<std::uint16_t>> ParseCodePoints(
    std::string_view data, std::size_t length_size) {
  std::optional<std::string_view> list = ConsumeVector(&data, length_size);
  if (!list || !data.empty() || list->size() % 2 != 0) return std::nullopt;
  std::vector<std::uint16_t> points;
  while (const std::optional<std::size_t> point = ConsumeNumber(&*list, 2)) {
    points.push_back(static_cast<std::uint16_t>(*point));
  }
  return points;
}

std::optional<std::vector<KeyShare>> ParseKeyShares(std::string_view data) {
  std::optional<std::string_view> entries = ConsumeVector(&data, 2);
  if (!entries || !data.empty()) return std::nullopt;
  std::vector<KeyShare> shares;
  while (!entries->empty()) {
    const std::optional<std::size_t> group = ConsumeNumber(&*entries, 2);
    const std::optional<std::string_view> key = ConsumeVector(&*entries, 2);
    if (!group || !key) return std::nullopt;
    shares.push_back({static_cast<std::uint16_t>(*group), key->size()});
  }
  return shares;
}

// Reads one extension into hello when it is one of the three it keeps.
std::optional<Failure> ReadExtension(std::size_t type, std::string_view data,
                                     ClientHello* hello) {
  const auto malformed = [type] {
    return Failure{"extension " + std::to_string(type) + " is malformed"};
  };
  if (type == kSupportedVersions) {
    std::optional<std::vector<std::uint16_t>> versions =
        ParseCodePoints(data, 1);
    if (!versions) return malformed();
    hello->supported_versions = std::move(*versions);
  } else if (type == kSupportedGroups) {
    std::optional<std::vector<std::uint16_t>> groups = ParseCodePoints(data, 2);
    if (!groups) return malformed();
    hello->supported_groups = std::move(*groups);
  } else if (type == kKeyShare) {
    std::optional<std::vector<KeyShare>> shares = ParseKeyShares(data);
    if (!shares) return malformed();
    hello->key_shares = std::move(*shares);
  }
  return std::nullopt;
}

Result<ClientHello> ParseExtensions(std::string_view extensions) {
  ClientHello hello;
  while (!extensions.empty()) {
    const std::optional<std::size_t> type = ConsumeNumber(&extensions, 2);
    const std::optional<std::string_view> data = ConsumeVector(&extensions, 2);
    if (!type || !data) return Failure{"an extension runs past the list"};
    if (std::optional<Failure> failure = ReadExtension(*type, *data, &hello)) {
      return *failure;
    }
  }
  return hello;
}

// The ClientHello's fields in their order (RFC 8446, section 4.1.2), up to
// its extensions.
Result<ClientHello> ParseHelloBody(std::string_view body) {
  const auto ends_inside = [](const std::string& field) {
    return Failure{"the ClientHello ends inside its " + field};
  };
  if (!ConsumeNumber(&body, 2)) return ends_inside("version");
  if (body.size() < kRandomSize) return ends_inside("random");
  body.remove_prefix(kRandomSize);
  if (!ConsumeVector(&body, 1)) return ends_inside("session id");
  if (!ConsumeVector(&body, 2)) return ends_inside("cipher suites");
  if (!ConsumeVector(&body, 1)) return ends_inside("compression methods");
  const std::optional<std::string_view> extensions = ConsumeVector(&body, 2);
  if (!extensions) return ends_inside("extensions");
  if (!body.empty())
    return Failure{"bytes follow the ClientHello's extensions"};
  return ParseExtensions(*extensions);
}

}  // namespace

void PrintTo(const KeyShare& share, std::ostream* out) {
  char group[8];
  std::snprintf(group, sizeof group, "0x%04x", unsigned{share.group});
  *out << "{" << group << ", " << share.key_size << "}";
}

Result<ClientHello> ParseClientHello(std::string_view record) {
  constexpr std::size_t kHeaderSize = 5;
  if (record.size() < kHeaderSize) {
    return Failure{"the record is shorter than its header"};
  }
  const std::size_t content_type = *ConsumeNumber(&record, 1);
  if (content_type != kHandshakeRecord) {
    return Failure{"not a handshake record: content type " +
                   std::to_string(content_type)};
  }
  record.remove_prefix(2);  // the legacy record version
  const std::size_t length = *ConsumeNumber(&record, 2);
  if (record.size() < length) {
    return Failure{"the record is cut short: its header says " +
                   std::to_string(length) + " bytes, " +
                   std::to_string(record.size()) + " follow"};
  }
  std::string_view fragment = record.substr(0, length);
  const std::optional<std::size_t> message_type = ConsumeNumber(&fragment, 1);
  if (message_type != kClientHelloMessage) {
    return Failure{"not a ClientHello: handshake type " +
                   (message_type ? std::to_string(*message_type) : "missing")};
  }
  // A ClientHello may span records; this client's never needs to, and one
  // that did would go unread here.
  const std::optional<std::string_view> body = ConsumeVector(&fragment, 3);
  if (!body) return Failure{"the ClientHello runs past its record"};
  if (!fragment.empty()) return Failure{"bytes follow the ClientHello"};
  return ParseHelloBody(*body);
}

}  // namespace grouppost::test_support
