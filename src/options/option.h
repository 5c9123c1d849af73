#pragma once

#include <string>
#include <vector>

namespace grouppost::options {

// One option: a value option bound to a field of the record, or the help
// option, the only one that takes no value.
struct Option {
  std::string long_name;    // matched after "--", exactly, with case
  char letter = '\0';       // the one-letter form; only the help option has one
  std::string description;  // shown in the listing; may be empty
  bool secret = false;      // value never echoed; its places are reported
  std::string* field = nullptr;  // the value's field; nullptr: the help option

  bool TakesValue() const { return field != nullptr; }
};

// "--name", or "-l, --name" for an option with a one-letter form: how an
// option is named in messages and in the listing.
inline std::string DisplayName(const Option& option) {
  std::string name;
  if (option.letter != '\0') {
    name += '-';
    name += option.letter;
    name += ", ";
  }
  return name + "--" + option.long_name;
}

struct OptionGroup {
  std::string title;
  std::vector<Option> options;  // in declaration order
  bool builtin_help = false;    // the group the parser adds for --help
};

}  // namespace grouppost::options
