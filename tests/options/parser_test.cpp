/*
 * Checks the command-line parser by what it stores, returns and prints. ParseArgs runs one parse
 * per call, and the table-driven tests feed it argument lists and compare the parts of the
 * ParseRun it gives back. The outcome is a variant, so a test first settles whether it holds
 * Parsed, HelpRequested or ParseFailed before it looks inside. ProgramName, which shortens a path
 * to the name in the usage line, is tested on its own.
 */
#include "options/parser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "options/options.h"

namespace grouppost::options {
namespace {

struct ParseRun {
  Options store;
  ParseOutcome outcome;
  std::string out;
  std::string err;
};

// Parses the program path followed by args into a fresh record, laid out for
// an 80-column terminal.
ParseRun ParseArgs(const std::vector<std::string>& args,
                   const std::string& program_path = "grouppost") {
  // These views borrow from program_path and args, which callers often pass as temporaries. They
  // last until ParseArgs returns, so nothing in the returned ParseRun may still point into argv.
  std::vector<std::string_view> argv = {program_path};
  argv.insert(argv.end(), args.begin(), args.end());
  ParseRun run;
  // The width comes from a callable, so the listing's layout does not depend on the terminal the
  // tests run in.
  Parser parser(run.store, program_path, [] { return 80; });
  std::ostringstream out;
  std::ostringstream err;
  run.outcome = parser.Parse(argv, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// The listing for program name "grouppost" at 80 columns, as printed.
constexpr std::string_view kPrintedListing =
    "Usage:\n"
    "  grouppost [OPTIONS]\n"
    "\n"
    "Application Options:\n"
    "      --text=\n"
    "      --api_endpoint=\n"
    "      --token=\n"
    "      --group_id=\n"
    "\n"
    "Help Options:\n"
    "  -h, --help          Show this help message\n"
    "\n";

TEST(Parser, StoresValues) {
  struct Case {
    std::vector<std::string> args;  // after the program path
    Options stored;
  };
  // stored lists Text, ApiEndpoint, Token and GroupId, in that order. An attached value starts
  // after the first equals sign, so --group_id=7=8 stores 7=8, and a later value replaces an
  // earlier one even when it is empty. An unknown option takes no value: in --colour blue --text
  // x, blue is a plain word and --text is still read. A value that begins with a double quote is
  // unquoted, while say "hi" keeps its quotes.
  const Case cases[] = {
      {{}, {"", "", "", ""}},
      {{"--api_endpoint", "https://api.example/v1/send", "--token", "t0k",
        "--group_id", "42", "--text", "hello"},
       {"hello", "https://api.example/v1/send", "t0k", "42"}},
      {{"--text=a", "--token=", "--group_id=7=8"}, {"a", "", "", "7=8"}},
      {{"--text=first", "--text="}, {"", "", "", ""}},
      {{"--text", "first", "--text", "second"}, {"second", "", "", ""}},
      {{"--text", "-"}, {"-", "", "", ""}},
      {{"--text", "---text"}, {"---text", "", "", ""}},
      {{"--text=--"}, {"--", "", "", ""}},
      {{"--text=--token", "--group_id=-h"}, {"--token", "", "", "-h"}},
      {{"--text", "a value with spaces"}, {"a value with spaces", "", "", ""}},
      {{"--text", "say \"hi\""}, {"say \"hi\"", "", "", ""}},
      {{"--text", "\"line\\none\""}, {"line\none", "", "", ""}},
      {{"--text=\"\\x41\""}, {"A", "", "", ""}},
      {{"--TEXT", "x"}, {"", "", "", ""}},
      {{"-t", "x"}, {"", "", "", ""}},
      {{"---text", "x"}, {"", "", "", ""}},
      {{"-xt=1", "--text=x"}, {"x", "", "", ""}},
      {{"--colour", "blue", "--text", "x"}, {"x", "", "", ""}},
      {{"--colour=blue", "-q", "--text", "x"}, {"x", "", "", ""}},
      {{"--", "--text", "x"}, {"", "", "", ""}},
      {{"--text", "x", "--", "--text", "y"}, {"x", "", "", ""}},
      {{"word", "-", "--text", "x"}, {"x", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParseRun run = ParseArgs(c.args);
    ASSERT_TRUE(std::holds_alternative<Parsed>(run.outcome)) << run.err;
    EXPECT_EQ(run.store.Text, c.stored.Text);
    EXPECT_EQ(run.store.ApiEndpoint, c.stored.ApiEndpoint);
    EXPECT_EQ(run.store.Token, c.stored.Token);
    EXPECT_EQ(run.store.GroupId, c.stored.GroupId);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

// remaining keeps the unconsumed arguments in order, with the program path in full. Only the first
// --text and its x are taken out; the -- stays, and so does the --text z behind it, so Text ends
// as x. -xh stays whole because the unknown x keeps h from asking for help.
TEST(Parser, SetsAsideWhatItDoesNotConsume) {
  const ParseRun run = ParseArgs({"word", "--colour", "blue", "-xh", "--text",
                                  "x", "---y", "--", "--text", "z"},
                                 "/bin/grouppost");
  const Parsed* parsed = std::get_if<Parsed>(&run.outcome);
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(parsed->remaining, (std::vector<std::string>{
                                   "/bin/grouppost", "word", "--colour", "blue",
                                   "-xh", "---y", "--", "--text", "z"}));
  EXPECT_EQ(run.store.Text, "x");
}

// The first element of argv gets no special treatment: a program path that looks like an option is
// read as one.
TEST(Parser, WalksTheProgramPathToo) {
  const ParseRun run = ParseArgs({}, "--text=x");
  ASSERT_TRUE(std::holds_alternative<Parsed>(run.outcome));
  EXPECT_EQ(run.store.Text, "x");
}

TEST(Parser, FailsAndPrintsTheMessage) {
  struct Case {
    std::vector<std::string> args;  // after the program path
    std::string err;                // exactly what reaches standard error
  };
  // Parsing stops at the first error, so the --help after --text --api_endpoint prints no listing.
  // The argument shown must not act as a format string: --colour=%s%n comes out unchanged. --help=
  // fails like --help=x, since the equals sign alone counts as giving an argument.
  const Case cases[] = {
      {{"--text"}, "expected argument for flag `--text'\n"},
      {{"--group_id", "7", "--api_endpoint"},
       "expected argument for flag `--api_endpoint'\n"},
      {{"--text", "--token"},
       "expected argument for flag `--text', but got option `--token'\n"},
      {{"--text", "-h"},
       "expected argument for flag `--text', but got option `-h'\n"},
      {{"--text", "--help"},
       "expected argument for flag `--text', but got option `--help'\n"},
      {{"--group_id", "--colour=%s%n"},
       "expected argument for flag `--group_id', but got option "
       "`--colour=%s%n'\n"},
      {{"--text", "--"},
       "expected argument for flag `--text', but got double dash `--'\n"},
      {{"--help=x"}, "bool flag `-h, --help' cannot have an argument\n"},
      {{"--help="}, "bool flag `-h, --help' cannot have an argument\n"},
      {{"-h=x"}, "bool flag `-h, --help' cannot have an argument\n"},
      {{"--text", "\"unterminated"},
       "invalid argument for flag `--text' (expected string): invalid "
       "syntax\n"},
      {{"--group_id=\"\\q\""},
       "invalid argument for flag `--group_id' (expected string): invalid "
       "syntax\n"},
      {{"--text", "--api_endpoint", "--help"},
       "expected argument for flag `--text', but got option "
       "`--api_endpoint'\n"},
      // Control bytes in the argument shown would break the line.
      {{"--text", "-a\nb"},
       "expected argument for flag `--text', but got option "
       "`\"-a\\nb\"'\n"},
      {{"--group_id", "--x=\r\x01"},
       "expected argument for flag `--group_id', but got option "
       "`\"--x=\\r\\x01\"'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParseRun run = ParseArgs(c.args);
    const ParseFailed* failed = std::get_if<ParseFailed>(&run.outcome);
    ASSERT_NE(failed, nullptr);
    // The message in the outcome has no line end; the one on standard error does.
    EXPECT_EQ(failed->message + "\n", c.err);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

// Values are stored as they are read, and a failure does not undo them. --group_id refuses
// --token=t as its value and parsing ends there, so Token stays empty.
TEST(Parser, KeepsValuesStoredBeforeAFailure) {
  const ParseRun run = ParseArgs({"--text", "a", "--group_id", "--token=t"});
  ASSERT_TRUE(std::holds_alternative<ParseFailed>(run.outcome));
  EXPECT_EQ(run.store.Text, "a");
  EXPECT_EQ(run.store.Token, "");
}

TEST(Parser, NeverPrintsAnAttachedToken) {
  struct Case {
    std::vector<std::string> args;  // after the program path
    std::string err;
  };
  // The error text names the argument found where a value was expected, and that argument may
  // carry the token. --token= is masked too, so the text does not tell an empty token from a set
  // one. The name must match exactly: --tokens=hunter2 is shown in full. In --text --token hunter2
  // parsing stops at --token, so hunter2 never enters the text.
  const Case cases[] = {
      {{"--text", "--token=hunter2"},
       "expected argument for flag `--text', but got option `--token=***'\n"},
      {{"--group_id", "--token="},
       "expected argument for flag `--group_id', but got option "
       "`--token=***'\n"},
      {{"--text", "--token", "hunter2"},
       "expected argument for flag `--text', but got option `--token'\n"},
      {{"--text", "--tokens=hunter2"},
       "expected argument for flag `--text', but got option "
       "`--tokens=hunter2'\n"},
      {{"--token=hunter2", "--text"}, "expected argument for flag `--text'\n"},
      // A token that begins with "-" reads as an option: it is masked, while
      // a real option after --token is still named.
      {{"--token", "-hunter2"},
       "expected argument for flag `--token', but got option `***'\n"},
      {{"--token", "--hunter2=x"},
       "expected argument for flag `--token', but got option `***'\n"},
      {{"--token", "--text"},
       "expected argument for flag `--token', but got option `--text'\n"},
      {{"--token", "-h"},
       "expected argument for flag `--token', but got option `-h'\n"},
      {{"--token", "-hunter2=x"},
       "expected argument for flag `--token', but got option `***'\n"},
      {{"--token=\"hunter2"},
       "invalid argument for flag `--token' (expected string): invalid "
       "syntax\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParseRun run = ParseArgs(c.args);
    ASSERT_TRUE(std::holds_alternative<ParseFailed>(run.outcome));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

// A span holds the argument's index in argv, where the program path is 0, and the offset at which
// the token starts. --token=abc gives {1, 8} because --token= is 8 characters long; a separate
// value starts at offset 0.
TEST(Parser, ReportsWhereEveryTokenWasRead) {
  struct Case {
    std::vector<std::string> args;  // after the program path: index 1 on
    std::vector<SecretSpan> secrets;
  };
  // Replaced tokens are reported as well: a, b and "c" each get a span, in argument order. For "c"
  // the offset is that of the opening quote, not of the text inside. A --token=x that is itself
  // the value of --text gives no span.
  const Case cases[] = {
      {{"--text", "x"}, {}},
      {{"--token", "abc"}, {{2, 0}}},
      {{"--token=abc"}, {{1, 8}}},
      {{"--token="}, {{1, 8}}},
      {{"--token", "a", "--text", "x", "--token=b", "--token", "\"c\""},
       {{2, 0}, {5, 8}, {7, 0}}},
      {{"--text=--token=x", "--tokenx=y", "-- ", "--", "--token", "z"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParseRun run = ParseArgs(c.args);
    const Parsed* parsed = std::get_if<Parsed>(&run.outcome);
    ASSERT_NE(parsed, nullptr) << run.err;
    EXPECT_EQ(parsed->secrets, c.secrets);
  }
}

// Help is found wherever parsing reaches it: after a stored value, ahead of an unknown letter as
// in -hx, or after an unknown option, which takes no value and so leaves -h to be read.
TEST(Parser, HelpOptionPrintsTheListing) {
  const std::vector<std::string> cases[] = {
      {"-h"},  {"--help"},         {"--text", "x", "--help"},
      {"-hx"}, {"--colour", "-h"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ParseRun run = ParseArgs(args, "/usr/local/bin/grouppost");
    const HelpRequested* help = std::get_if<HelpRequested>(&run.outcome);
    ASSERT_NE(help, nullptr) << run.err;
    // The printed text has one more line end than the listing in the outcome, which makes the
    // closing blank line.
    EXPECT_EQ(help->listing + "\n", kPrintedListing);
    EXPECT_EQ(run.out, kPrintedListing);
    EXPECT_EQ(run.err, "");
  }
}

// Here help is not reached: in -xh the unknown x comes first, after -- options are no longer read,
// names are case-sensitive, and in --text=-h it is a value. The outcome must still be Parsed, not
// a failure.
TEST(Parser, HelpOptionOutOfReachPrintsNothing) {
  const std::vector<std::string> cases[] = {
      {"-xh"},     {"--", "--help"}, {"--", "-h"},
      {"---help"}, {"--HELP"},       {"--text=-h"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ParseRun run = ParseArgs(args);
    EXPECT_TRUE(std::holds_alternative<Parsed>(run.outcome)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

// Needs two parses on one parser, which ParseArgs cannot give as it builds a new one per call. A
// second help group would lengthen the second listing and raise the group count to 3.
TEST(Parser, AddsTheHelpGroupOnce) {
  Options store;
  Parser parser(store, "grouppost", [] { return 80; });
  std::ostringstream out;
  std::ostringstream err;
  const std::vector<std::string_view> args = {"grouppost", "--help"};
  ASSERT_TRUE(
      std::holds_alternative<HelpRequested>(parser.Parse(args, out, err)));
  ASSERT_TRUE(
      std::holds_alternative<HelpRequested>(parser.Parse(args, out, err)));
  EXPECT_EQ(out.str(),
            std::string(kPrintedListing) + std::string(kPrintedListing));
  ASSERT_EQ(parser.groups().size(), 2u);
  EXPECT_EQ(parser.groups()[0].title, "Application Options");
  EXPECT_EQ(parser.groups()[1].title, "Help Options");
}

// Trailing slashes do not count, so /bin/ gives bin. A path of slashes alone gives a single slash,
// and an empty path gives a dot.
TEST(ProgramName, IsTheLastPathElement) {
  struct Case {
    std::string path;
    std::string name;
  };
  const Case cases[] = {
      {"grouppost", "grouppost"},
      {"/usr/local/bin/grouppost", "grouppost"},
      {"./bin/grouppost//", "grouppost"},
      {"", "."},
      {"/", "/"},
      {"///", "/"},
      {"/bin/", "bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.path));
    EXPECT_EQ(ProgramName(c.path), c.name);
  }
}

}  // namespace
}  // namespace grouppost::options
