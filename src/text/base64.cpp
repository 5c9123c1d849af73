#include "text/base64.h"

#include <array>
#include <cstdint>

namespace grouppost::text {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (std::uint8_t& value : table) value = kInvalid;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] =
        static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = MakeDecodeTable();

std::uint8_t Sextet(char c) { return kDecode[static_cast<unsigned char>(c)]; }

}  // namespace

bool AppendBase64Decoded(std::string_view encoded, std::string* out) {
  if (encoded.size() % 4 != 0) return false;
  std::size_t padding = 0;
  if (!encoded.empty() && encoded.back() == '=') ++padding;
  if (encoded.size() >= 2 && encoded[encoded.size() - 2] == '=') ++padding;
  out->reserve(out->size() + encoded.size() / 4 * 3);
  for (std::size_t i = 0; i < encoded.size(); i += 4) {
    const bool last = i + 4 == encoded.size();
    const std::size_t data = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      std::uint8_t value = 0;
      if (j < data) {
        value = Sextet(encoded[i + j]);
        if (value == kInvalid) return false;
      }
      group = (group << 6) | value;
    }
    out->push_back(static_cast<char>(group >> 16));
    if (data > 2) out->push_back(static_cast<char>((group >> 8) & 0xFFU));
    if (data > 3) out->push_back(static_cast<char>(group & 0xFFU));
  }
  return true;
}

}  // namespace grouppost::text
