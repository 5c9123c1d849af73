#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "options/option.h"
#include "options/options.h"
#include "options/terminal.h"

namespace grouppost::options {

// Where a secret option's value lies in the argument vector: argument index
// and the byte offset at which the value starts (after "=" when attached).
struct SecretSpan {
  std::size_t argument = 0;
  std::size_t offset = 0;

  bool operator==(const SecretSpan&) const = default;
};

struct Parsed {
  // The arguments the walk passed over, in order: the program ignores them;
  // they show how each argument was classed.
  std::vector<std::string> remaining;
  std::vector<SecretSpan> secrets;  // every --token value that was read
};
struct HelpRequested {
  std::string listing;
};
struct ParseFailed {
  std::string message;  // one line, without "\n"
};
using ParseOutcome = std::variant<Parsed, HelpRequested, ParseFailed>;

// Returns the terminal's width in columns; read only when a listing is
// rendered.
using ColumnSource = std::function<int()>;

// The command-line parser over the option record. Built once at start-up with
// the "Application Options" group; Parse fills the record. Its settings are
// fixed: the help option is on (Parse adds its group), "--" ends option
// parsing, unknown options are set aside without a message, Parse writes
// failures itself, and a non-option does not end option parsing.
class Parser {
 public:
  // program_path is the first element of the argument vector; the program
  // name is taken from it now. columns gives the width the listing is laid
  // out for; by default the width of the terminal on standard input.
  Parser(Options& store, std::string_view program_path,
         ColumnSource columns = ReadStdinColumns);

  // Walks the whole argument vector, its first element included. Before it
  // returns a help or failure outcome it writes it: the listing and a line
  // feed to out, a failure message and a line feed to err.
  ParseOutcome Parse(const std::vector<std::string_view>& args,
                     std::ostream& out, std::ostream& err);

  const std::vector<OptionGroup>& groups() const { return groups_; }

 private:
  const Option* FindLong(std::string_view name) const;
  const Option* FindLetter(char letter) const;
  std::string ShownArgument(std::string_view argument,
                            const Option& awaiting) const;
  bool NamesKnownOption(std::string_view argument) const;
  // A value attached to the option in its own argument, and the byte offset
  // in that argument at which it starts.
  struct Attached {
    std::string_view value;
    std::size_t offset = 0;
  };
  // How many arguments after the current one a step consumed, or the
  // outcome that ends parsing.
  using Step = std::variant<std::size_t, ParseOutcome>;

  // Not const: each value read goes into its field of the record.
  ParseOutcome Walk(const std::vector<std::string_view>& args);
  Step WalkLongOption(const std::vector<std::string_view>& args,
                      std::size_t index, Parsed& parsed);
  Step WalkShortOptions(const std::vector<std::string_view>& args,
                        std::size_t index, Parsed& parsed);
  Step ApplyOption(const Option& option, std::optional<Attached> attached,
                   const std::vector<std::string_view>& args, std::size_t index,
                   Parsed& parsed);
  std::variant<Attached, ParseFailed> NextValue(
      const Option& option, const std::vector<std::string_view>& args,
      std::size_t index) const;

  std::string program_name_;
  std::vector<OptionGroup> groups_;
  ColumnSource columns_;
};

// The last element of path, as the listing shows it: trailing "/" removed
// first; "." for an empty path, "/" for one made only of "/".
std::string ProgramName(std::string_view path);

}  // namespace grouppost::options
