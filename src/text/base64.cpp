#include "text/base64.h"

#include <array>
#include <cstdint>

namespace grouppost::text {
namespace {

constexpr std::uint32_t kInvalid = 0x80000000U;

// The value of each byte as the base64 digit at one place of a group of
// four, shifted there; kInvalid for a byte outside the alphabet. One table
// per place, so that a group is four lookups and three ORs.
using PlaceTable = std::array<std::uint32_t, 256>;

constexpr PlaceTable MakePlaceTable(int shift) {
  PlaceTable table{};
  for (std::uint32_t& value : table) value = kInvalid;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] =
        static_cast<std::uint32_t>(i) << shift;
  }
  return table;
}

constexpr PlaceTable kPlace[4] = {MakePlaceTable(18), MakePlaceTable(12),
                                  MakePlaceTable(6), MakePlaceTable(0)};

std::uint32_t Digit(int place, char c) {
  return kPlace[place][static_cast<unsigned char>(c)];
}

}  // namespace

bool AppendBase64Decoded(std::string_view encoded, std::string* out) {
  if (encoded.size() % 4 != 0) return false;
  std::size_t padding = 0;
  if (!encoded.empty() && encoded.back() == '=') ++padding;
  if (padding == 1 && encoded[encoded.size() - 2] == '=') ++padding;
  const std::size_t start = out->size();
  out->resize(start + encoded.size() / 4 * 3 - padding);
  auto* write = reinterpret_cast<unsigned char*>(out->data() + start);
  // Every group but a padded last one: three whole bytes.
  const std::size_t whole = encoded.size() - (padding > 0 ? 4 : 0);
  for (std::size_t i = 0; i < whole; i += 4) {
    const std::uint32_t group =
        Digit(0, encoded[i]) | Digit(1, encoded[i + 1]) |
        Digit(2, encoded[i + 2]) | Digit(3, encoded[i + 3]);
    if ((group & kInvalid) != 0) return false;
    *write++ = static_cast<unsigned char>(group >> 16);
    *write++ = static_cast<unsigned char>((group >> 8) & 0xFFU);
    *write++ = static_cast<unsigned char>(group & 0xFFU);
  }
  if (padding == 0) return true;
  const std::uint32_t group = Digit(0, encoded[whole]) |
                              Digit(1, encoded[whole + 1]) |
                              (padding == 1 ? Digit(2, encoded[whole + 2]) : 0);
  if ((group & kInvalid) != 0) return false;
  *write++ = static_cast<unsigned char>(group >> 16);
  if (padding == 1) *write = static_cast<unsigned char>((group >> 8) & 0xFFU);
  return true;
}

}  // namespace grouppost::text
