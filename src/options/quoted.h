#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace grouppost::options {

// Decodes one complete double-quoted literal (quotes included) into its
// bytes: resolves \a \b \f \n \r \t \v \\ \" \xHH, three octal digits up to
// 377, \uHHHH and \UHHHHHHHH (as UTF-8), and replaces each byte outside an
// escape that is not part of valid UTF-8 by U+FFFD. A malformed literal
// fails with the cause "invalid syntax". Pure; never reads past literal.
Result<std::string> UnquoteValue(std::string_view literal);

}  // namespace grouppost::options
