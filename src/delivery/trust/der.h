#pragma once

#include <optional>
#include <string_view>

namespace grouppost::delivery::trust {

// One DER element: its first byte (the tag) and its contents.
struct DerElement {
  unsigned char tag;
  std::string_view whole;
  std::string_view contents;
};

// Takes the first element off rest. nullopt (rest unchanged) for a tag of
// more than one byte, an indefinite length, a length of more than four
// bytes, or one that runs past rest.
std::optional<DerElement> TakeDerElement(std::string_view* rest);

// Takes the first element off rest when it has this tag; nullopt otherwise.
std::optional<DerElement> TakeDerElement(std::string_view* rest,
                                         unsigned char tag);

}  // namespace grouppost::delivery::trust
