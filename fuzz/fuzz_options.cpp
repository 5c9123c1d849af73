// The whole command-line parser, help listing included. The first input byte
// is the terminal width; the other bytes, split at NUL bytes, are the
// argument vector, its first element the program path. The outcome is
// written as documented; a failure is one line; no --token value reaches a
// stream; the places reported for scrubbing hold the token's bytes, and
// scrubbing them leaves nothing of the token.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "options/options.h"
#include "options/parser.h"
#include "options/quoted.h"
#include "options/scrub.h"
#include "property.h"
#include "text/quote.h"

namespace grouppost::fuzz {
namespace {

using options::HelpRequested;
using options::Parsed;
using options::ParseFailed;
using options::ParseOutcome;
using options::SecretSpan;

// Parsing costs grow with the square of this: a failure that shows an
// argument is checked against the parses of shorter vectors.
constexpr std::size_t kMaxArguments = 32;

struct Run {
  options::Options store;
  ParseOutcome outcome;
  std::string out;
  std::string err;
};

Run ParseArguments(std::string_view program_path,
                   const std::vector<std::string_view>& args, int columns) {
  Run run;
  options::Parser parser(run.store, program_path,
                         [columns] { return columns; });
  std::ostringstream out;
  std::ostringstream err;
  run.outcome = parser.Parse(args, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

std::vector<std::string_view> SplitArguments(std::string_view bytes) {
  std::vector<std::string_view> args;
  while (args.size() < kMaxArguments) {
    const std::size_t nul = bytes.find('\0');
    args.push_back(bytes.substr(0, nul));
    if (nul == std::string_view::npos) break;
    bytes.remove_prefix(nul + 1);
  }
  return args;
}

// The token places a parse that failed had found before it failed: those of the
// longest shorter vector that parses. Parsing is one walk from the left, so
// that vector is the one that stops just before the argument that ended the
// parse.
Run LastGoodPrefix(const std::vector<std::string_view>& args, int columns) {
  for (std::size_t length = args.size() - 1; length >= 1; --length) {
    Run run = ParseArguments(
        args.front(),
        {args.begin(), args.begin() + static_cast<std::ptrdiff_t>(length)},
        columns);
    if (std::holds_alternative<Parsed>(run.outcome)) return run;
  }
  // The program path itself ended the parse: nothing was found before it.
  Run nothing_parsed;
  nothing_parsed.outcome = Parsed{};
  return nothing_parsed;
}

const std::vector<SecretSpan>& Secrets(const Run& run) {
  return std::get<Parsed>(run.outcome).secrets;
}

// Checks that each place points at a --token value and that the last one is
// what the record holds.
void CheckSecrets(const std::vector<std::string_view>& args, const Run& run) {
  std::string_view raw;
  const std::vector<SecretSpan>& secrets = Secrets(run);
  for (const SecretSpan& secret : secrets) {
    Check(secret.argument < args.size(),
          "a token place past the last argument");
    const std::string_view arg = args[secret.argument];
    Check(secret.offset <= arg.size(), "a token place past its argument's end");
    if (secret.offset == 0) {
      Check(secret.argument > 0 && args[secret.argument - 1] == "--token",
            "a separate token value that does not follow --token");
    } else {
      Check(arg.substr(0, secret.offset) == "--token=",
            "an attached token value that does not follow --token=");
    }
    raw = arg.substr(secret.offset);
  }
  if (secrets.empty()) {
    Check(run.store.Token.empty(), "a token stored but no place reported");
    return;
  }
  if (raw.starts_with('"')) {
    const Result<std::string> decoded = options::UnquoteValue(raw);
    Check(decoded.ok() && decoded.value() == run.store.Token,
          "the record does not hold the last quoted token");
  } else {
    Check(raw == run.store.Token, "the record does not hold the last token");
  }
}

void CheckScrubbed(const std::vector<std::string_view>& args,
                   const std::vector<SecretSpan>& secrets) {
  std::vector<std::string> copies(args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& copy : copies) argv.push_back(copy.data());
  argv.push_back(nullptr);
  options::ScrubSecrets(argv.data(), secrets);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string expected(args[i]);
    for (const SecretSpan& secret : secrets) {
      if (secret.argument == i) {
        expected.replace(secret.offset, std::string::npos,
                         expected.size() - secret.offset, '*');
      }
    }
    Check(copies[i] == expected,
          "scrubbing left token bytes or changed other bytes");
  }
}

// Whether argument names an option of the parser, as an argument standing
// where a --token value was awaited may be shown only when it does.
bool NamesKnownOption(std::string_view argument) {
  const std::string_view names[] = {"text", "api_endpoint", "token", "group_id",
                                    "help"};
  if (argument.starts_with("--")) {
    const std::string_view name = argument.substr(2, argument.find('=') - 2);
    for (const std::string_view known : names) {
      if (name == known) return true;
    }
    return false;
  }
  std::string_view letters = argument.substr(1);
  if (letters.size() > 1 && letters[1] == '=') letters = letters.substr(0, 1);
  return !letters.empty() &&
         letters.find_first_not_of('h') == std::string_view::npos;
}

// A failure message is fixed text, one flag and at most one argument shown:
// masked, or an argument where no token value was taken.
void CheckFailure(const std::vector<std::string_view>& args, int columns,
                  std::string_view message) {
  Check(!message.empty() && message.find('\n') == std::string_view::npos,
        "a failure message that is not one line");
  const std::string_view flags[] = {"--text", "--api_endpoint", "--token",
                                    "--group_id", "-h, --help"};
  std::optional<std::string_view> flag;
  std::string_view rest;
  for (const std::string_view prefix :
       {"expected argument for flag `", "bool flag `",
        "invalid argument for flag `"}) {
    if (!message.starts_with(prefix)) continue;
    for (const std::string_view name : flags) {
      const std::string quoted = std::string(name) + "'";
      if (message.substr(prefix.size()).starts_with(quoted)) {
        flag = name;
        rest = message.substr(prefix.size() + quoted.size());
      }
    }
  }
  Check(flag.has_value(), "a failure message of unknown form");
  if (rest.empty() || rest == ", but got double dash `--'" ||
      rest == " cannot have an argument" ||
      rest == " (expected string): invalid syntax") {
    return;
  }
  constexpr std::string_view kGotOption = ", but got option `";
  Check(rest.starts_with(kGotOption) && rest.ends_with('\''),
        "a failure message of unknown form");
  const std::string_view shown =
      rest.substr(kGotOption.size(), rest.size() - kGotOption.size() - 1);
  if (shown == "***" || shown == "--token=***") return;

  Check(!shown.starts_with("--token="), "an attached token value shown");
  // Only now, with an argument shown, are the token places needed.
  const Run before = LastGoodPrefix(args, columns);
  CheckSecrets(args, before);
  const std::vector<SecretSpan>& secrets = Secrets(before);
  // The argument shown: as it is, or quoted when it holds a control byte,
  // which would break the line.
  std::optional<std::string_view> argument;
  for (std::size_t i = 0; i < args.size(); ++i) {
    bool token_place = false;
    for (const SecretSpan& secret : secrets) {
      token_place = token_place || secret.argument == i;
    }
    const bool control =
        std::any_of(args[i].begin(), args[i].end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
    if (!token_place && (control ? text::QuoteForMessage(args[i]) == shown
                                 : args[i] == shown)) {
      argument = args[i];
    }
  }
  Check(argument.has_value(),
        "a failure shows something that is no plain argument");
  if (*flag == "--token") {
    Check(NamesKnownOption(*argument),
          "an argument standing where the token was awaited shown");
  }
  // Nothing else in the message varies, so a token value can stand in it
  // only by coincidence: inside another argument, or across its edge
  // (`-xyz' holds the token "xyz'").
}

}  // namespace
}  // namespace grouppost::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using grouppost::fuzz::Check;
  std::string_view input = grouppost::fuzz::InputView(data, size);
  if (input.empty()) return 0;
  const int columns = static_cast<unsigned char>(input.front());
  input.remove_prefix(1);
  const std::vector<std::string_view> args =
      grouppost::fuzz::SplitArguments(input);

  const grouppost::fuzz::Run run =
      grouppost::fuzz::ParseArguments(args.front(), args, columns);
  if (std::holds_alternative<grouppost::options::Parsed>(run.outcome)) {
    Check(run.out.empty() && run.err.empty(), "a parse that went on printed");
    grouppost::fuzz::CheckSecrets(args, run);
    grouppost::fuzz::CheckScrubbed(args, grouppost::fuzz::Secrets(run));
    return 0;
  }

  if (const auto* help =
          std::get_if<grouppost::options::HelpRequested>(&run.outcome)) {
    Check(run.out == help->listing + "\n" && run.err.empty(),
          "the listing was not written as returned");
    Check(help->listing.ends_with('\n'), "a listing line without a line feed");
    // The listing depends on the program path and the width alone, so no
    // argument, and no token, can show in it.
    const grouppost::fuzz::Run plain =
        grouppost::fuzz::ParseArguments(args.front(), {"", "-h"}, columns);
    const auto* plain_help =
        std::get_if<grouppost::options::HelpRequested>(&plain.outcome);
    Check(plain_help != nullptr && plain_help->listing == help->listing,
          "the listing depends on the arguments");
    return 0;
  }
  const auto& failed = std::get<grouppost::options::ParseFailed>(run.outcome);
  Check(run.err == failed.message + "\n" && run.out.empty(),
        "the failure was not written as one line to standard error");
  grouppost::fuzz::CheckFailure(args, columns, failed.message);
  return 0;
}
