#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace grouppost::delivery::trust {

// A key of a distinguished name's DER that is the same for every two names
// OpenSSL holds equal. OpenSSL compares names by a canonical form: each
// string value converted to UTF-8, its ASCII letters in lower case, white
// space at its ends dropped and runs of it made one space; other values as
// they are. The key hashes each value with all ASCII white space dropped,
// so it is a function of that form; names with one key may still differ.
// nullopt for DER that is not a name, or that holds a value OpenSSL might
// not convert (invalid UTF-8, a surrogate, an unusual value type): such a
// name is left to OpenSSL.
std::optional<std::uint64_t> NameKey(std::string_view der);

}  // namespace grouppost::delivery::trust
