#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "options/option.h"

namespace grouppost::options {

// The built-in "Help Options" group: -h, --help, the option that takes no
// value; the parser renders the listing when it meets it.
OptionGroup MakeHelpGroup();

// The help listing of program_name's options, group by group, laid out for
// a terminal of columns columns; every line ends in "\n". Pure: reads
// nothing but its arguments.
std::string RenderHelp(std::string_view program_name,
                       const std::vector<OptionGroup>& groups, int columns);

}  // namespace grouppost::options
