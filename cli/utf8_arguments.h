// The command line as UTF-8 text, the form every path has inside the program.
#pragma once

#include <string>
#include <vector>

namespace tessaloom::cli {

// On Windows, argv holds the arguments in the ANSI code page, which loses every character
// outside it ("déjà €" becomes "d?j? ?" under many code pages); the arguments are taken from the
// wide command line instead. Elsewhere argv is kept as it is.
class Utf8Arguments {
  public:
    Utf8Arguments(int argc, char** argv);
    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return pointers_.data(); }

  private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

}  // namespace tessaloom::cli
