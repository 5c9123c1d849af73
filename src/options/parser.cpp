/*
 * Turns the argument list into values in the option record and says how that ended: parsed, help
 * requested or failed. Parse makes sure the help group is there, lets Walk go through the
 * arguments and prints a listing or a failure. Walk hands options to the long or short walker, and
 * both end in ApplyOption, which stores the value. A Step carries either an outcome that ends the
 * walk or the number of further arguments used up. Fields are written as the walk goes, so a later
 * failure leaves the earlier ones set.
 */
#include "options/parser.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "options/help.h"
#include "options/quoted.h"
#include "result.h"
#include "text/ascii.h"
#include "text/quote.h"

namespace grouppost::options {
namespace {

constexpr std::string_view kDoubleDash = "--";

bool IsShortOption(std::string_view arg) {
  return arg.size() >= 2 && arg[0] == '-' && arg[1] != '-';
}

bool IsLongOption(std::string_view arg) {
  return arg.size() >= 3 && arg.starts_with(kDoubleDash) && arg[2] != '-';
}

bool HoldsControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), text::IsAsciiControl);
}

// A lone "-", "--" and anything behind three dashes are not options.
bool IsOption(std::string_view arg) {
  return IsShortOption(arg) || IsLongOption(arg);
}

Option ValueOption(std::string long_name, std::string* field) {
  Option option;
  option.long_name = std::move(long_name);
  option.field = field;
  return option;
}

}  // namespace

// Works as basename does: trailing slashes go first, so "/opt/tool//" is cut to "/opt/tool" and
// gives "tool". An empty path gives ".", one of slashes alone "/".
std::string ProgramName(std::string_view path) {
  if (path.empty()) return ".";
  const std::size_t last = path.find_last_not_of('/');
  if (last == std::string_view::npos) return "/";
  path = path.substr(0, last + 1);
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path
                                                     : path.substr(slash + 1));
}

// The options keep pointers to the fields of store, so store must stay in place for as long as the
// parser is used.
Parser::Parser(Options& store, std::string_view program_path,
               ColumnSource columns)
    : program_name_(ProgramName(program_path)), columns_(std::move(columns)) {
  Option token = ValueOption("token", &store.Token);
  token.secret = true;
  groups_.push_back(
      {.title = "Application Options",
       .options = {ValueOption("text", &store.Text),
                   ValueOption("api_endpoint", &store.ApiEndpoint),
                   std::move(token), ValueOption("group_id", &store.GroupId)}});
}

ParseOutcome Parser::Parse(const std::vector<std::string_view>& args,
                           std::ostream& out, std::ostream& err) {
  // A second Parse must not list the help group twice. The group is added before Walk because
  // growing groups_ would invalidate the Option pointers that the walk holds.
  const bool has_help =
      std::any_of(groups_.begin(), groups_.end(),
                  [](const OptionGroup& group) { return group.builtin_help; });
  if (!has_help) groups_.push_back(MakeHelpGroup());

  ParseOutcome outcome = Walk(args);
  if (const auto* help = std::get_if<HelpRequested>(&outcome)) {
    // The listing already ends in a line feed, so this one adds an empty line after it.
    out << help->listing << '\n';
  } else if (const auto* failed = std::get_if<ParseFailed>(&outcome)) {
    err << failed->message << '\n';
  }
  return outcome;
}

ParseOutcome Parser::Walk(const std::vector<std::string_view>& args) {
  Parsed parsed;
  // Starts at 0, the program path included, so that the indexes noted in secrets fit argv too,
  // where main has them scrubbed.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == kDoubleDash) {
      // The "--" itself is kept in remaining, with everything behind it unparsed.
      parsed.remaining.insert(parsed.remaining.end(),
                              args.begin() + static_cast<std::ptrdiff_t>(i),
                              args.end());
      break;
    }
    Step step = std::size_t{0};
    if (IsLongOption(arg)) {
      step = WalkLongOption(args, i, parsed);
    } else if (IsShortOption(arg)) {
      step = WalkShortOptions(args, i, parsed);
    } else {
      parsed.remaining.emplace_back(arg);
    }
    if (auto* outcome = std::get_if<ParseOutcome>(&step)) {
      return std::move(*outcome);
    }
    // Skips a value taken from the next argument: for "--text hi" at 1 the step is 1, and with the
    // loop's own increment the walk goes on at 3.
    i += std::get<std::size_t>(step);
  }
  return parsed;
}

Parser::Step Parser::WalkLongOption(const std::vector<std::string_view>& args,
                                    std::size_t index, Parsed& parsed) {
  const std::string_view arg = args[index];
  const std::string_view body = arg.substr(2);
  const std::size_t equals = body.find('=');
  const Option* option = FindLong(body.substr(0, equals));
  // An unknown option is no failure: it is set aside, and whatever follows it is walked as an
  // argument of its own.
  if (option == nullptr) {
    parsed.remaining.emplace_back(arg);
    return std::size_t{0};
  }
  std::optional<Attached> attached;
  if (equals != std::string_view::npos) {
    // Only the first "=" splits, so a value may hold others. The offset counts from the start of
    // the whole argument: in "--token=abc" equals is 5, and the value begins at 2 + 5 + 1 = 8.
    attached = Attached{body.substr(equals + 1), 2 + equals + 1};
  }
  return ApplyOption(*option, attached, args, index, parsed);
}

Parser::Step Parser::WalkShortOptions(const std::vector<std::string_view>& args,
                                      std::size_t index, Parsed& parsed) {
  const std::string_view arg = args[index];
  const std::string_view letters = arg.substr(1);
  // The form "-x=v": the value begins at offset 3 of the argument.
  if (letters.size() >= 2 && letters[1] == '=') {
    const Option* option = FindLetter(letters[0]);
    if (option == nullptr) {
      parsed.remaining.emplace_back(arg);
      return std::size_t{0};
    }
    return ApplyOption(*option, Attached{letters.substr(2), 3}, args, index,
                       parsed);
  }
  for (const char letter : letters) {
    const Option* option = FindLetter(letter);
    if (option == nullptr) {
      // Letters before it have been handled; the argument is set aside.
      parsed.remaining.emplace_back(arg);
      return std::size_t{0};
    }
    Step step = ApplyOption(*option, std::nullopt, args, index, parsed);
    // An outcome, or a letter that took the next argument as its value, ends the cluster; the
    // letters behind it are not looked at.
    if (std::holds_alternative<ParseOutcome>(step) ||
        std::get<std::size_t>(step) > 0) {
      return step;
    }
  }
  return std::size_t{0};
}

Parser::Step Parser::ApplyOption(const Option& option,
                                 std::optional<Attached> attached,
                                 const std::vector<std::string_view>& args,
                                 std::size_t index, Parsed& parsed) {
  const std::string flag = "flag `" + DisplayName(option) + "'";
  if (!option.TakesValue()) {
    // Even "--help=" fails here: attached is then set, with an empty value.
    if (attached) {
      return ParseFailed{"bool " + flag + " cannot have an argument"};
    }
    return HelpRequested{RenderHelp(program_name_, groups_, columns_())};
  }

  // Also the distance from the option to the argument that holds its value: 0 when attached, 1
  // when it is the next one.
  std::size_t consumed = 0;
  if (!attached) {
    std::variant<Attached, ParseFailed> next = NextValue(option, args, index);
    if (auto* failed = std::get_if<ParseFailed>(&next)) {
      return std::move(*failed);
    }
    attached = std::get<Attached>(next);
    consumed = 1;
  }
  // Noted before unquoting, so the offset is that of the raw value, its opening quote included.
  if (option.secret) {
    parsed.secrets.push_back(
        {.argument = index + consumed, .offset = attached->offset});
  }

  const std::string_view value = attached->value;
  // Only a leading double quote calls for unquoting; any other value is stored as it stands, an
  // empty one too. An option given twice keeps its last value.
  if (!value.starts_with('"')) {
    *option.field = std::string(value);
    return consumed;
  }
  Result<std::string> unquoted = UnquoteValue(value);
  if (!unquoted.ok()) {
    return ParseFailed{"invalid argument for " + flag +
                       " (expected string): " + unquoted.failure().message};
  }
  *option.field = std::move(unquoted.value());
  return consumed;
}

// The argument after a value option, as its value, once it has passed the
// checks in their order.
std::variant<Parser::Attached, ParseFailed> Parser::NextValue(
    const Option& option, const std::vector<std::string_view>& args,
    std::size_t index) const {
  const std::string expected =
      "expected argument for flag `" + DisplayName(option) + "'";
  if (index + 1 == args.size()) return ParseFailed{expected};
  const std::string_view next = args[index + 1];
  // A value that looks like an option must be attached, as in "--text=-5"; a lone "-" passes as a
  // value.
  if (IsOption(next)) {
    return ParseFailed{expected + ", but got option `" +
                       ShownArgument(next, option) + "'"};
  }
  if (next == kDoubleDash) {
    return ParseFailed{expected + ", but got double dash `--'"};
  }
  return Attached{next, 0};
}

const Option* Parser::FindLong(std::string_view name) const {
  for (const OptionGroup& group : groups_) {
    for (const Option& option : group.options) {
      if (option.long_name == name) return &option;
    }
  }
  return nullptr;
}

const Option* Parser::FindLetter(char letter) const {
  for (const OptionGroup& group : groups_) {
    for (const Option& option : group.options) {
      // Options without a letter hold '\0', which must not count as a match.
      if (option.letter != '\0' && option.letter == letter) return &option;
    }
  }
  return nullptr;
}

// The argument as a message may show it: a secret option's attached value
// is masked, and so is an argument that names no option when it stands
// where a secret's value was awaited (the token itself, given with a leading
// "-"), so the token never reaches a stream.
std::string Parser::ShownArgument(std::string_view argument,
                                  const Option& awaiting) const {
  // This mask applies whichever option was awaiting a value: "--token=abc" after "--text" is shown
  // as "--token=***".
  for (const OptionGroup& group : groups_) {
    for (const Option& option : group.options) {
      if (!option.secret) continue;
      const std::string prefix = "--" + option.long_name + "=";
      if (argument.starts_with(prefix)) return prefix + "***";
    }
  }
  if (awaiting.secret && !NamesKnownOption(argument)) return "***";
  // A line feed would split the one-line message; an argument with any
  // control byte is shown quoted, its bytes escaped.
  if (HoldsControlByte(argument)) return text::QuoteForMessage(argument);
  return std::string(argument);
}

// Expects an argument with a leading "-", which NextValue has checked through IsOption. It is
// stricter than the walk: "-hx" names no known option because of x, though the walk would act on
// h, so it is masked where a secret was awaited.
bool Parser::NamesKnownOption(std::string_view argument) const {
  if (argument.starts_with("--")) {
    const std::string_view body = argument.substr(2);
    return FindLong(body.substr(0, body.find('='))) != nullptr;
  }
  // A cluster names options only when each of its letters does; "-x=v"
  // names x alone.
  std::string_view letters = argument.substr(1);
  if (letters.size() > 1 && letters[1] == '=') letters = letters.substr(0, 1);
  if (letters.empty()) return false;
  for (const char letter : letters) {
    if (FindLetter(letter) == nullptr) return false;
  }
  return true;
}

}  // namespace grouppost::options
