/*
 * Splits DER into elements by reading tag and length, and returns views into the caller's buffer,
 * which must outlive them. The overload with a tag checks the first byte, then leaves the parsing
 * to the other.
 */
#include "delivery/trust/der.h"

#include <cstddef>

namespace grouppost::delivery::trust {

std::optional<DerElement> TakeDerElement(std::string_view* rest) {
  if (rest->size() < 2) return std::nullopt;
  const auto tag = static_cast<unsigned char>((*rest)[0]);
  const auto first = static_cast<unsigned char>((*rest)[1]);
  if ((tag & 0x1FU) == 0x1FU) return std::nullopt;
  std::size_t header = 2;
  std::size_t length = first;
  if (first >= 0x80) {
    // Long form: the low seven bits count the length bytes that follow, so 82 01 00 means length
    // 256 and a header of 4.
    const std::size_t bytes = first & 0x7FU;
    if (bytes == 0 || bytes > 4 || rest->size() < 2 + bytes) {
      return std::nullopt;
    }
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      length = (length << 8) | static_cast<unsigned char>((*rest)[2 + i]);
    }
    header += bytes;
  }
  // header is at most rest->size() here, so the subtraction cannot wrap, whereas header + length
  // might.
  if (length > rest->size() - header) return std::nullopt;
  DerElement element{tag, rest->substr(0, header + length),
                     rest->substr(header, length)};
  rest->remove_prefix(header + length);
  return element;
}

std::optional<DerElement> TakeDerElement(std::string_view* rest,
                                         unsigned char tag) {
  if (rest->empty() || static_cast<unsigned char>(rest->front()) != tag) {
    return std::nullopt;
  }
  return TakeDerElement(rest);
}

}  // namespace grouppost::delivery::trust
