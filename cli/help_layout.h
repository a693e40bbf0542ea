// The layout of tessaloom-mix --help: the usage lines first, then a short description, then the
// options by group, each with the name of the value it takes, wrapped to the terminal's width.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace tessaloom::cli {

class HelpLayout : public CLI::Formatter {
  public:
    // `usage`: the usage lines; `groups`: the option groups in the order shown.
    HelpLayout(std::vector<std::string> usage, std::vector<std::string> groups);
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;

  private:
    std::vector<std::string> usage_;
    std::vector<std::string> groups_;
};

// The width help is wrapped to: the terminal's columns when standard output is one, else 80.
std::size_t HelpWidth();

// `text` broken into lines of at most `width` columns at spaces, every line after the first
// indented by `indent` spaces, the first continuing a line already `start` columns wide.
std::string Wrapped(const std::string& text, std::size_t width, std::size_t indent,
                    std::size_t start);

}  // namespace tessaloom::cli
