/*
 * Checks the help listing that Parser returns for --help or -h: its fixed text, how the
 * description wraps at a given width, and when that width is asked for. The width comes from a
 * callback handed to Parser, so each test sets it without a real terminal. ListingAt does one such
 * parse, and its result is compared whole, spaces and line ends included.
 */
#include "options/help.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "options/options.h"
#include "options/parser.h"

namespace grouppost::options {
namespace {

// Parses "--help" and returns the listing, laid out for columns.
std::string ListingAt(int columns, std::string_view program_path) {
  Options store;
  Parser parser(store, program_path, [columns] { return columns; });
  std::ostringstream out;
  std::ostringstream err;
  const ParseOutcome outcome = parser.Parse({program_path, "--help"}, out, err);
  const HelpRequested* help = std::get_if<HelpRequested>(&outcome);
  // Any other outcome becomes a text that matches no expected listing, so the failed comparison
  // prints what the parser wrote to err.
  if (help == nullptr) return "no listing; err: " + err.str();
  return help->listing;
}

// These options carry no description to wrap, so the same head is expected at every width.
constexpr std::string_view kListingHead =
    "Usage:\n"
    "  grouppost [OPTIONS]\n"
    "\n"
    "Application Options:\n"
    "      --text=\n"
    "      --api_endpoint=\n"
    "      --token=\n"
    "      --group_id=\n"
    "\n"
    "Help Options:\n";

// The path has directories, yet the usage line is to show its last part alone.
TEST(RenderHelp, ListsTheOptionsAt80Columns) {
  EXPECT_EQ(ListingAt(80, "/usr/local/bin/grouppost"),
            std::string(kListingHead) +
                "  -h, --help          Show this help message\n");
}

TEST(RenderHelp, WrapsTheDescriptionToTheTerminal) {
  struct Case {
    int columns;
    std::string help_line;  // the lines after "Help Options:"
  };
  // The description starts at column 22 and is 22 characters long: 44 columns just hold it, while
  // 43 leave 21 and push the last word down.
  const Case cases[] = {
      {200, "  -h, --help          Show this help message\n"},
      {44, "  -h, --help          Show this help message\n"},
      {43,
       "  -h, --help          Show this help\n"
       "                      message\n"},
      {36,  // "Show this help" fills the width exactly; the break is before
       "  -h, --help          Show this\n"
       "                      help message\n"},
      {30,  // 8 columns left: the least width, 10, applies
       "  -h, --help          Show this\n"
       "                      help\n"
       "                      message\n"},
      {1,
       "  -h, --help          Show this\n"
       "                      help\n"
       "                      message\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(ListingAt(c.columns, "grouppost"),
              std::string(kListingHead) + c.help_line);
  }
}

TEST(RenderHelp, ReadsTheWidthOnlyForAListing) {
  Options store;
  int reads = 0;
  Parser parser(store, "grouppost", [&reads] {
    ++reads;
    return 80;
  });
  std::ostringstream out;
  std::ostringstream err;
  (void)parser.Parse({"grouppost", "--text", "x"}, out, err);
  EXPECT_EQ(reads, 0);
  (void)parser.Parse({"grouppost", "-h"}, out, err);
  // The count runs over both parses, so 1 means that -h alone asked, and once.
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace grouppost::options
