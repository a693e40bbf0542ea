/*
 * Routes the windows' folder chooser, file dialogs and error reports through a PlatformPort, and
 * reads each file-dialog answer back into FileName.
 */
#include "app/platform_port.h"

#include "app/error_report.h"
#include "fs/failure.h"
#include "fs/path_helpers.h"

namespace tessaloom {

QString BrowseForFolder(PlatformPort& port, const QString& title, const QString& startFolder) {
    // Paths cross as UTF-8, as everywhere between Qt and the file helpers.
    return QString::fromStdString(
        WithoutTrailingSeparators(port.browseForFolder(title, startFolder).toStdString()));
}

void CommonDialog::take(const QString& answer) {
    // The size is checked before the assignment, so an oversized answer leaves FileName empty, not
    // holding its previous value, when the failure is thrown.
    if (answer.size() > kSelectionBufferChars) {
        FileName.clear();
        throw Failure(kSelectionTooLarge, DescriptionOf(kSelectionTooLarge));
    }
    FileName = answer;
}

void CommonDialog::ShowOpen() {
    take(port_.showOpen(request()));
}

void CommonDialog::ShowSave() {
    take(port_.showSave(request()));
}

void InstallPortErrorPresenter(PlatformPort& port) {
    // The port is captured by reference and must stay alive until another presenter is installed.
    SetErrorPresenter([&port](const QString& caption, const QString& text, int style) {
        port.messageBox(text, style, caption);
    });
}

}  // namespace tessaloom
