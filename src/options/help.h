#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "options/parser.h"

namespace grouppost::options {

// The built-in "Help Options" group: -h, --help, an action option whose
// action renders the listing at the parser's terminal width and returns it
// as the help outcome.
OptionGroup MakeHelpGroup();

// The column figures of a listing, all computed from the options shown.
struct HelpLayout {
  std::size_t longest_name = 0;  // long name plus value name, in characters
  bool has_letter = false;
  bool has_value_name = false;
  std::size_t description_start = 0;
  std::size_t description_column = 0;  // where descriptions begin, from 0
};

HelpLayout ComputeLayout(const std::vector<OptionGroup>& groups);

// The help listing of parser laid out for a terminal of columns columns;
// every line ends in "\n". Pure: reads nothing but its arguments.
std::string RenderHelp(const Parser& parser, int columns);

}  // namespace grouppost::options
