/*
 * Finds the program's one preview window or makes it, then shows the pair in it and brings it
 * forward; PlayInPreview takes the same path before starting a lane. A new window is deleted when
 * it is closed or when the program quits.
 */
#include "ui/preview/preview_window.h"

#include <QCoreApplication>

#include "ui/preview/preview_form.h"

namespace tessaloom::ui {
namespace {

PreviewWindow* ThePreviewWindow(QWidget* from) {
    PreviewWindow* window = CurrentPreviewWindow();
    if (!window) {
        window = new PreviewWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Gone with the program, its thread stopped and its mix file removed.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window,
                         [window] { delete window; });
        // Placed only when it is made, so a window that is reused stays where it stands.
        window->placeFirstTime(from);
    }
    return window;
}

}  // namespace

void ShowPreview(QWidget* from, const QString& firstFile, const QString& secondFile) {
    PreviewWindow* window = ThePreviewWindow(from);
    window->setFiles(firstFile, secondFile);
    window->show();
    window->raise();
    window->activateWindow();
}

void PlayInPreview(QWidget* from, const QString& firstFile, const QString& secondFile,
                   PreviewLane lane) {
    ShowPreview(from, firstFile, secondFile);
    if (PreviewWindow* window = CurrentPreviewWindow()) {
        window->playLane(lane);
    }
}

}  // namespace tessaloom::ui
