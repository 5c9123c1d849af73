#include "delivery/trust/name_key.h"

#include <cstddef>

#include "delivery/trust/der.h"

namespace grouppost::delivery::trust {
namespace {

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
constexpr unsigned char kObjectIdentifier = 0x06;
constexpr unsigned char kUtf8String = 0x0C;
constexpr unsigned char kNumericString = 0x12;
constexpr unsigned char kPrintableString = 0x13;
constexpr unsigned char kTeletexString = 0x14;
constexpr unsigned char kIa5String = 0x16;
constexpr unsigned char kVisibleString = 0x1A;
constexpr unsigned char kUniversalString = 0x1C;
constexpr unsigned char kBmpString = 0x1E;

// FNV-1a, 64 bits.
class Hash {
 public:
  void Add(unsigned char byte) { value_ = (value_ ^ byte) * 0x100000001B3ULL; }
  void Add(std::string_view bytes) {
    for (const char c : bytes) Add(static_cast<unsigned char>(c));
  }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0xCBF29CE484222325ULL;
};

// What OpenSSL's canonical form keeps of one character: ASCII letters in
// lower case, white space dropped here entirely.
void AddFolded(std::uint32_t code_point, Hash* hash) {
  if (code_point == ' ' || (code_point >= '\t' && code_point <= '\r')) return;
  if (code_point < 0x80) {
    const auto c = static_cast<unsigned char>(code_point);
    hash->Add(c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c);
    return;
  }
  // The UTF-8 bytes of the character.
  if (code_point < 0x800) {
    hash->Add(static_cast<unsigned char>(0xC0 | (code_point >> 6)));
  } else if (code_point < 0x10000) {
    hash->Add(static_cast<unsigned char>(0xE0 | (code_point >> 12)));
    hash->Add(static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F)));
  } else {
    hash->Add(static_cast<unsigned char>(0xF0 | (code_point >> 18)));
    hash->Add(static_cast<unsigned char>(0x80 | ((code_point >> 12) & 0x3F)));
    hash->Add(static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F)));
  }
  hash->Add(static_cast<unsigned char>(0x80 | (code_point & 0x3F)));
}

bool IsScalarValue(std::uint32_t code_point) {
  return code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF);
}

// The next character of valid UTF-8 (shortest form, no surrogate).
std::optional<std::uint32_t> TakeUtf8(std::string_view* text) {
  const auto lead = static_cast<unsigned char>(text->front());
  std::size_t length = 1;
  std::uint32_t value = lead;
  std::uint32_t least = 0;
  if (lead >= 0xF0 && lead < 0xF8) {
    length = 4, value = lead & 0x07U, least = 0x10000;
  } else if (lead >= 0xE0) {
    length = 3, value = lead & 0x0FU, least = 0x800;
  } else if (lead >= 0xC0) {
    length = 2, value = lead & 0x1FU, least = 0x80;
  } else if (lead >= 0x80) {
    return std::nullopt;
  }
  if (lead >= 0xF8 || text->size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>((*text)[i]);
    if ((next & 0xC0U) != 0x80U) return std::nullopt;
    value = (value << 6) | (next & 0x3FU);
  }
  if (value < least || !IsScalarValue(value)) return std::nullopt;
  text->remove_prefix(length);
  return value;
}

// Adds a string value as OpenSSL's canonical form has it; false when it
// might not convert it.
bool AddString(unsigned char tag, std::string_view text, Hash* hash) {
  std::size_t unit = 1;
  if (tag == kBmpString) unit = 2;
  if (tag == kUniversalString) unit = 4;
  if (text.size() % unit != 0) return false;
  while (!text.empty()) {
    std::uint32_t code_point = 0;
    if (tag == kUtf8String) {
      const std::optional<std::uint32_t> next = TakeUtf8(&text);
      if (!next) return false;
      code_point = *next;
    } else {
      // One byte per character is read as Latin-1, as OpenSSL reads it.
      for (std::size_t i = 0; i < unit; ++i) {
        code_point = (code_point << 8) | static_cast<unsigned char>(text[i]);
      }
      text.remove_prefix(unit);
      if (!IsScalarValue(code_point)) return false;
    }
    AddFolded(code_point, hash);
  }
  return true;
}

// An attribute's type and value; false for a layout or a value type OpenSSL
// might read otherwise.
bool AddAttribute(std::string_view attribute, Hash* hash) {
  const std::optional<DerElement> type =
      TakeDerElement(&attribute, kObjectIdentifier);
  const std::optional<DerElement> value = TakeDerElement(&attribute);
  if (!type || type->contents.empty() || !value || !attribute.empty()) {
    return false;
  }
  // A subidentifier may not start with 0x80, and the last one ends.
  bool starts = true;
  for (const char c : type->contents) {
    const auto byte = static_cast<unsigned char>(c);
    if (starts && byte == 0x80) return false;
    starts = (byte & 0x80U) == 0;
  }
  if (!starts) return false;
  hash->Add(type->whole);
  switch (value->tag) {
    case kUtf8String:
    case kPrintableString:
    case kTeletexString:
    case kIa5String:
    case kVisibleString:
    case kUniversalString:
    case kBmpString:
      hash->Add('S');
      return AddString(value->tag, value->contents, hash);
    case kNumericString:
      hash->Add(value->whole);  // kept as it is
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::uint64_t> NameKey(std::string_view der) {
  const std::optional<DerElement> name = TakeDerElement(&der, kSequence);
  if (!name || !der.empty()) return std::nullopt;
  Hash key;
  std::string_view rdns = name->contents;
  while (!rdns.empty()) {
    const std::optional<DerElement> rdn = TakeDerElement(&rdns, kSet);
    if (!rdn || rdn->contents.empty()) return std::nullopt;
    // The attributes of one RDN are a set: their hashes are summed.
    std::uint64_t sum = 0;
    std::string_view attributes = rdn->contents;
    while (!attributes.empty()) {
      const std::optional<DerElement> attribute =
          TakeDerElement(&attributes, kSequence);
      Hash one;
      if (!attribute || !AddAttribute(attribute->contents, &one)) {
        return std::nullopt;
      }
      sum += one.value();
    }
    for (int shift = 0; shift < 64; shift += 8) {
      key.Add(static_cast<unsigned char>(sum >> shift));
    }
  }
  return key.value();
}

}  // namespace grouppost::delivery::trust
