// The entries that the context menu of a file (a main-window box, a batch-list row) offers beside
// the usual ones: "Preview mix", "Play" and "Open containing folder".
#pragma once

#include <QAction>
#include <QMenu>
#include <QString>
#include <functional>

namespace tessaloom {

inline constexpr char kPreviewMixEntry[] = "Preview mix";
inline constexpr char kPlayEntry[] = "Play";
inline constexpr char kOpenFolderEntry[] = "Open containing folder";
// The batch list's row menu: removes the selected rows.
inline constexpr char kRemoveFromListEntry[] = "Remove from list";

// The folder `file` lies in, ending in the separator as the windows hand folders to the platform
// to open, or empty text when `file` is empty or that folder does not exist.
QString ContainingFolder(const QString& file);

struct FileEntries {
    std::function<void()> previewMix;
    std::function<void()> play;
    // Opens the containing folder; the entry is disabled when `folder` is empty.
    QString folder;
    std::function<void(const QString& folder)> openFolder;
};

// Puts the three entries into `menu` before `before` (at the end when it is null), followed by a
// separator when other entries come after them.
void AddFileEntries(QMenu* menu, QAction* before, const FileEntries& entries);

}  // namespace tessaloom
