/*
 * Fills texts_ with the arguments, from the wide command line converted to UTF-8 on Windows, else
 * from argv, then points pointers_ into them.
 */
#include "cli/utf8_arguments.h"

#include <filesystem>

#include "fs/path_helpers.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#endif

namespace tessaloom::cli {

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) {
            texts_.push_back(FromPath(std::filesystem::path(wide[i])));
        }
        LocalFree(wide);
    }
#endif
    if (texts_.empty()) {
        texts_.assign(argv, argv + argc);
    }
    for (std::string& text : texts_) {
        pointers_.push_back(text.data());
    }
    // A closing null pointer, as a C main's argv has after its last argument.
    pointers_.push_back(nullptr);
}

}  // namespace tessaloom::cli
