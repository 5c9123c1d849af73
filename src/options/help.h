#pragma once

#include <string>

#include "options/parser.h"

namespace grouppost::options {

// The built-in "Help Options" group: -h, --help, the option that takes no
// value; the parser renders the listing when it meets it.
OptionGroup MakeHelpGroup();

// The help listing of parser laid out for a terminal of columns columns;
// every line ends in "\n". Pure: reads nothing but its arguments.
std::string RenderHelp(const Parser& parser, int columns);

}  // namespace grouppost::options
