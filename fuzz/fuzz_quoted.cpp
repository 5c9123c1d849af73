// UnquoteValue over any literal: what it decodes is valid UTF-8 unless an
// escape asked for a raw byte; a literal without escapes decodes to its
// contents; a failure is always the one documented cause.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "options/quoted.h"
#include "property.h"

namespace grouppost::fuzz {
namespace {

// Whether the inside of a literal holds an escape for a raw byte: \xHH or
// an octal one. A backslash always takes the byte after it along.
bool AsksForRawByte(std::string_view inside) {
  for (std::size_t i = 0; i + 1 < inside.size(); ++i) {
    if (inside[i] != '\\') continue;
    const char kind = inside[++i];
    if (kind == 'x' || (kind >= '0' && kind <= '7')) return true;
  }
  return false;
}

}  // namespace
}  // namespace grouppost::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using grouppost::fuzz::Check;
  std::string literal(grouppost::fuzz::InputView(data, size));
  // Most inputs are given their quotes, so that the decoder gets past its
  // first check; an input that starts with one is taken as it is.
  if (!literal.starts_with('"')) literal = "\"" + literal + "\"";

  const grouppost::Result<std::string> decoded =
      grouppost::options::UnquoteValue(literal);
  const bool framed =
      literal.size() >= 2 && literal.front() == '"' && literal.back() == '"';
  if (!decoded.ok()) {
    Check(decoded.failure().message == "invalid syntax",
          "a failure other than \"invalid syntax\"");
    const std::string_view inside =
        framed ? std::string_view(literal).substr(1, literal.size() - 2) : "";
    Check(!framed || inside.find_first_of("\\\"\n") != std::string_view::npos,
          "a literal without escapes, quotes or line feeds was refused");
    return 0;
  }
  Check(framed, "a literal without both quotes was accepted");
  const std::string_view inside =
      std::string_view(literal).substr(1, literal.size() - 2);
  Check(inside.find('\n') == std::string_view::npos,
        "a literal holding a line feed was accepted");
  if (!grouppost::fuzz::AsksForRawByte(inside)) {
    Check(grouppost::fuzz::IsValidUtf8(decoded.value()),
          "decoded value is not valid UTF-8 though no escape asked for a raw "
          "byte");
  }
  if (inside.find('\\') == std::string_view::npos &&
      grouppost::fuzz::IsValidUtf8(inside)) {
    Check(decoded.value() == inside,
          "a literal without escapes did not decode to its contents");
  }
  return 0;
}
