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

std::uint32_t Sextet(char c) { return kDecode[static_cast<unsigned char>(c)]; }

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
    const std::uint32_t a = Sextet(encoded[i]);
    const std::uint32_t b = Sextet(encoded[i + 1]);
    const std::uint32_t c = Sextet(encoded[i + 2]);
    const std::uint32_t d = Sextet(encoded[i + 3]);
    if (((a | b | c | d) & 0xC0U) != 0) {
      return false;
    }
    const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
    *write++ = static_cast<unsigned char>(group >> 16);
    *write++ = static_cast<unsigned char>((group >> 8) & 0xFFU);
    *write++ = static_cast<unsigned char>(group & 0xFFU);
  }
  if (padding == 0) return true;
  const std::uint32_t a = Sextet(encoded[whole]);
  const std::uint32_t b = Sextet(encoded[whole + 1]);
  const std::uint32_t c = padding == 1 ? Sextet(encoded[whole + 2]) : 0;
  if (((a | b | c) & 0xC0U) != 0) return false;
  const std::uint32_t group = (a << 18) | (b << 12) | (c << 6);
  *write++ = static_cast<unsigned char>(group >> 16);
  if (padding == 1) *write = static_cast<unsigned char>((group >> 8) & 0xFFU);
  return true;
}

}  // namespace grouppost::text
