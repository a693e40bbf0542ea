/*
 * Adds the "Preview mix", "Play" and "Open containing folder" entries to a context menu, and finds
 * the folder a file lies in for the last entry.
 */
#include "ui/common/file_menu.h"

#include <QDir>
#include <QFileInfo>

#include "fs/path_helpers.h"
#include "ui/common/window_services.h"

namespace tessaloom {

QString ContainingFolder(const QString& file) {
    if (file.isEmpty()) {
        return {};
    }
    // absolutePath resolves a relative name against the current folder; on Windows "C:/a/b.wav"
    // gives "C:\a", which becomes "C:\a\" below.
    QString folder = QDir::toNativeSeparators(QFileInfo(file).absolutePath());
    if (!FolderExists(LocalPath(folder))) {
        return {};
    }
    if (!folder.endsWith(QDir::separator())) {
        folder += QDir::separator();
    }
    return folder;
}

void AddFileEntries(QMenu* menu, QAction* before, const FileEntries& entries) {
    auto* preview = new QAction(QString::fromLatin1(kPreviewMixEntry), menu);
    // Each lambda holds its own copy of the callback, so the entry keeps working after `entries`
    // is gone. Using the menu as context ends the connection with the menu.
    QObject::connect(preview, &QAction::triggered, menu, [run = entries.previewMix] { run(); });
    auto* play = new QAction(QString::fromLatin1(kPlayEntry), menu);
    QObject::connect(play, &QAction::triggered, menu, [run = entries.play] { run(); });
    auto* open = new QAction(QString::fromLatin1(kOpenFolderEntry), menu);
    open->setEnabled(!entries.folder.isEmpty());
    QObject::connect(open, &QAction::triggered, menu,
                     [run = entries.openFolder, folder = entries.folder] { run(folder); });
    // With a null `before`, insertActions appends at the end, and no separator is needed since
    // nothing follows.
    menu->insertActions(before, {preview, play, open});
    if (before != nullptr) {
        menu->insertSeparator(before);
    }
}

}  // namespace tessaloom
