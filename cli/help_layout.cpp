/*
 * Builds the text of --help for a CLI11 app. HelpLayout replaces CLI11's own formatter and prints,
 * in order, the stored usage lines, the app's description, each listed group's options and the
 * footer. Each piece of text goes through Wrapped, at the width HelpWidth reads from the terminal.
 * Option names come from OptionNames, and their descriptions start at one fixed column.
 */
#include "cli/help_layout.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tessaloom::cli {
namespace {

// An option whose names would leave fewer than two spaces before this column gets a line to
// itself, and its description starts on the next line.
constexpr std::size_t kNameColumn = 26;  // where the descriptions of options start
// A terminal that reports fewer columns than this is treated as this wide.
constexpr std::size_t kNarrowest = 40;   // narrower terminals are wrapped at this width

// "-j, --jobs N": the option's names and the name of its value.
std::string OptionNames(const CLI::Option& option) {
    std::string names;
    // Short names come first, then long ones, joined by ", ". For example, snames {"j"}, lnames
    // {"jobs"} and type name "N" give "-j, --jobs N".
    for (const std::string& name : option.get_snames()) {
        names += (names.empty() ? "-" : ", -") + name;
    }
    for (const std::string& name : option.get_lnames()) {
        names += (names.empty() ? "--" : ", --") + name;
    }
    // The value's name, without the validators' descriptions CLI11 appends after a colon.
    std::string value = option.get_type_name();
    // When there is no colon, find returns npos and substr keeps the whole name.
    value = value.substr(0, value.find(':'));
    // A type size of 0 marks an option that takes no value, so no value name is shown for it.
    if (option.get_type_size() != 0 && !value.empty()) {
        names += " " + value;
    }
    return names;
}

}  // namespace

HelpLayout::HelpLayout(std::vector<std::string> usage, std::vector<std::string> groups)
    : usage_(std::move(usage)), groups_(std::move(groups)) {}

// Each "\n"-separated paragraph after the first starts a new line at `indent`; an empty paragraph
// gives a blank line with no trailing spaces. Reading words with >> collapses runs of spaces.
std::string Wrapped(const std::string& text, std::size_t width, std::size_t indent,
                    std::size_t start) {
    std::string out;
    std::size_t column = start;
    std::istringstream paragraphs(text);
    bool firstParagraph = true;
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
        if (!firstParagraph) {
            out += "\n" + std::string(paragraph.empty() ? 0 : indent, ' ');
            column = paragraph.empty() ? 0 : indent;
        }
        firstParagraph = false;
        std::istringstream words(paragraph);
        bool lineHasWord = false;
        for (std::string word; words >> word;) {
            // The break is taken only when the line already holds a word, so a single word wider
            // than the line stays whole. This includes the first word after `start`. Example:
            // width 20, column 18, word "ab": 18+1+2 = 21 > 20, so it moves to a new line.
            if (lineHasWord && column + 1 + word.size() > width) {
                out += "\n" + std::string(indent, ' ');
                column = indent;
                lineHasWord = false;
            }
            if (lineHasWord) {
                out += ' ';
                ++column;
            }
            out += word;
            column += word.size();
            lineHasWord = true;
        }
    }
    return out;
}

std::size_t HelpWidth() {
    std::size_t columns = 0;
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (_isatty(_fileno(stdout)) &&
        GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen)) {
        // This is the visible window's width, not the width of the screen buffer.
        columns = static_cast<std::size_t>(screen.srWindow.Right - screen.srWindow.Left + 1);
    }
#else
    winsize size{};
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
        columns = size.ws_col;
    }
#endif
    // Columns stay 0 when output is not a terminal or the query fails, and that gives 80. A
    // 30-column terminal gives 40.
    return columns == 0 ? 80 : std::max(columns, kNarrowest);
}

std::string HelpLayout::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
    const std::size_t width = HelpWidth();
    std::string out;
    for (std::size_t k = 0; k < usage_.size(); ++k) {
        const std::string lead = k == 0 ? "Usage: " : "   or: ";
        // Continuation lines are indented 4 past the lead: "Usage: " is 7 wide, so they start at
        // 11.
        out += lead + Wrapped(usage_[k], width, lead.size() + 4, lead.size()) + "\n";
    }
    out += "\n" + Wrapped(app->get_description(), width, 0, 0) + "\n";
    for (const std::string& group : groups_) {
        const std::vector<const CLI::Option*> options =
            app->get_options([&](const CLI::Option* option) {
                // Positional arguments and groups not in groups_ never appear. Options keep the
                // order in which the app returns them.
                return option->nonpositional() && option->get_group() == group;
            });
        if (options.empty()) {
            continue;
        }
        out += "\n" + group + ":\n";
        for (const CLI::Option* option : options) {
            std::string line = "  " + OptionNames(*option);
            if (line.size() + 2 > kNameColumn) {
                out += line + "\n";
                line.clear();
            }
            // This pads the names to the description column. An empty line, left after long names,
            // becomes 26 spaces.
            line.resize(kNameColumn, ' ');
            out +=
                line + Wrapped(option->get_description(), width, kNameColumn, kNameColumn) + "\n";
        }
    }
    if (!app->get_footer().empty()) {
        out += "\n" + Wrapped(app->get_footer(), width, 0, 0) + "\n";
    }
    return out;
}

}  // namespace tessaloom::cli
