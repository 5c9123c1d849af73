#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "result.h"

namespace grouppost::test_support {

// TLS code points the tests name.
inline constexpr std::uint16_t kTls13 = 0x0304;
inline constexpr std::uint16_t kX25519 = 0x001d;
inline constexpr std::uint16_t kX25519MlKem768 = 0x11ec;

struct KeyShare {
  std::uint16_t group = 0;
  std::size_t key_size = 0;  // bytes of the key exchange value
  friend bool operator==(const KeyShare&, const KeyShare&) = default;
};

// "{0x11ec, 1216}": for test messages.
void PrintTo(const KeyShare& share, std::ostream* out);

// What a client offers for the key exchange, each list in the client's
// order of preference; a list whose extension is absent is empty.
struct ClientHello {
  std::vector<std::uint16_t> supported_versions;  // extension 43
  std::vector<std::uint16_t> supported_groups;    // extension 10
  std::vector<KeyShare> key_shares;               // extension 51
};

// Parses the first TLS record of a connection, which must hold the whole
// ClientHello; bytes after that record are ignored. Every length is checked
// against what holds it. Fails naming the first thing that does not fit.
Result<ClientHello> ParseClientHello(std::string_view record);

}  // namespace grouppost::test_support
