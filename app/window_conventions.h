// Conventions both windows follow: the product name and the application title, the files beside
// the program, and the pointer values a window switches between.
#pragma once

#include <QString>

namespace tessaloom {

inline constexpr char kProductName[] = "Tessaloom Software";

// Pointer values of a window.
enum PointerValue : int {
    kPointerDefault = 0,
    kPointerBusy = 11,  // the hourglass; a window showing it counts as busy
    kPointerCustom = 99,
};

// Files beside the program, named from the program's folder.
inline constexpr char kHandCursorFile[] = "HAND-M.CUR";
inline constexpr char kSkinFile[] = "x/o.cjs";

// The title for a product name: cut at the last blank, and again while longer than 40
// characters. "Tessaloom Software" gives "Tessaloom".
QString MakeApplicationTitle(const QString& productName);

// Sets the application title from the product name; every message box without a caption of its
// own shows it.
void SetApplicationTitle();
QString ApplicationTitle();

// The folder holding the files beside the program, without a trailing separator, in native
// form: the running program's own folder, or for an installed program its data folder
// (ProgramFilesFolder).
QString ApplicationFolder();

}  // namespace tessaloom
