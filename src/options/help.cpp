#include "options/help.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "options/option.h"

namespace grouppost::options {
namespace {

constexpr int kMinDescriptionWidth = 10;

// The column figures of a listing, all computed from the options shown.
struct HelpLayout {
  std::size_t longest_name = 0;  // in characters
  bool has_letter = false;
  std::size_t description_start = 0;
  std::size_t description_column = 0;  // where descriptions begin, from 0
};

HelpLayout ComputeLayout(const std::vector<OptionGroup>& groups) {
  HelpLayout layout;
  for (const OptionGroup& group : groups) {
    for (const Option& option : group.options) {
      layout.longest_name =
          std::max(layout.longest_name, option.long_name.size());
      layout.has_letter = layout.has_letter || option.letter != '\0';
    }
  }
  layout.description_start = layout.longest_name + 2;
  if (layout.has_letter) layout.description_start += 2;
  if (layout.longest_name > 0) layout.description_start += 4;
  layout.description_column = layout.description_start + 2;
  return layout;
}

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Breaks description into lines of at most width characters at spaces; the
// lines after the first begin with indent spaces.
std::string WrapDescription(std::string_view description, std::size_t width,
                            std::size_t indent) {
  std::string wrapped;
  std::string_view rest = Trim(description);
  while (rest.size() > width) {
    std::size_t cut = rest.substr(0, width).rfind(' ');
    // A word longer than the width is cut inside; there is no better place.
    if (cut == std::string_view::npos) cut = width;
    wrapped.append(Trim(rest.substr(0, cut)));
    wrapped += '\n';
    wrapped.append(indent, ' ');
    rest = Trim(rest.substr(cut));
  }
  wrapped.append(rest);
  return wrapped;
}

std::string OptionLine(const Option& option, const HelpLayout& layout,
                       std::size_t description_width) {
  std::string line = "  ";
  // Long names line up whether or not an option has a letter.
  if (option.letter == '\0' && layout.has_letter) line += "    ";
  line += DisplayName(option);
  if (option.TakesValue()) line += "=";
  if (!option.description.empty()) {
    if (line.size() < layout.description_column) {
      line.append(layout.description_column - line.size(), ' ');
    }
    line += WrapDescription(option.description, description_width,
                            layout.description_column);
  }
  return line + "\n";
}

}  // namespace

OptionGroup MakeHelpGroup() {
  Option help;
  help.long_name = "help";
  help.letter = 'h';
  help.description = "Show this help message";
  OptionGroup group;
  group.title = "Help Options";
  group.options.push_back(std::move(help));
  group.builtin_help = true;
  return group;
}

std::string RenderHelp(std::string_view program_name,
                       const std::vector<OptionGroup>& groups, int columns) {
  const HelpLayout layout = ComputeLayout(groups);
  const int width =
      std::max(kMinDescriptionWidth,
               columns - static_cast<int>(layout.description_start) - 2);

  // "[OPTIONS]" stands because the help option is always on and the
  // program sets no usage text of its own.
  std::string listing =
      "Usage:\n  " + std::string(program_name) + " [OPTIONS]\n";
  for (const OptionGroup& group : groups) {
    listing += "\n" + group.title + ":\n";
    for (const Option& option : group.options) {
      listing += OptionLine(option, layout, static_cast<std::size_t>(width));
    }
  }
  return listing;
}

}  // namespace grouppost::options
