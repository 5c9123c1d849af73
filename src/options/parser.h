#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "options/options.h"

namespace grouppost::options {

// Where a secret option's value lies in the argument vector: argument index
// and the byte offset at which the value starts (after "=" when attached).
struct SecretSpan {
  std::size_t argument = 0;
  std::size_t offset = 0;
};

struct Parsed {
  std::vector<std::string> remaining;  // arguments not consumed; ignored
  std::vector<SecretSpan> secrets;     // every --token value that was read
};
struct HelpRequested {
  std::string listing;
};
struct ParseFailed {
  std::string message;  // one line, without "\n"
};
using ParseOutcome = std::variant<Parsed, HelpRequested, ParseFailed>;

// The command-line parser over the option record. Built once at start-up with
// the "Application Options" group; Parse fills the record.
class Parser {
 public:
  // program_path is the first element of the argument vector; the program
  // name is taken from it now.
  Parser(Options& store, std::string_view program_path);

  // Walks the whole argument vector, its first element included. Before it
  // returns a help or failure outcome it writes it: the listing and a line
  // feed to out, a failure message and a line feed to err.
  ParseOutcome Parse(const std::vector<std::string_view>& args,
                     std::ostream& out, std::ostream& err);

  const std::string& program_name() const { return program_name_; }

 private:
  Options& store_;
  std::string program_name_;
};

}  // namespace grouppost::options
