// A file's context menu in a test: opened with the right mouse button as a user opens it, read
// entry by entry, and an entry chosen with a click; and the preview window the entries open.
#pragma once

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include "ui/preview/preview_form.h"

namespace tessaloom::testing {

// The popup menu open now, or null.
inline QMenu* OpenMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// A right click at `at` in `widget` as the platform delivers it: the press and release (which
// select a list row), then the request for the context menu there, which the platform sends
// itself (Qt Test's mouse events do not make it). Returns the menu that opened, or null.
inline QMenu* RightClick(QWidget* widget, QPoint at) {
    QTest::mouseClick(widget, Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &request);
    return OpenMenu();
}

// The entries of a menu as shown, without the accelerator marks and the shortcut; "-" for a
// separator.
inline QStringList EntryTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << (action->isSeparator()
                      ? QStringLiteral("-")
                      : action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')));
    }
    return texts;
}

inline QAction* Entry(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() &&
            action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')) == text) {
            return action;
        }
    }
    return nullptr;
}

// Clicks the entry; false when the menu has no such entry.
inline bool Choose(QMenu* menu, const QString& text) {
    QAction* action = Entry(menu, text);
    if (action == nullptr) {
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    return true;
}

// The preview window when it is shown among the program's windows, or null.
inline ui::PreviewWindow* ShownPreview() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* preview = dynamic_cast<ui::PreviewWindow*>(window);
        if (preview != nullptr && preview->isVisible()) {
            return preview;
        }
    }
    return nullptr;
}

// The two files the preview window shows.
inline QStringList PreviewFiles(const ui::PreviewWindow& preview) {
    return {preview.content(ui::PreviewLane::First).path,
            preview.content(ui::PreviewLane::Second).path};
}

// Closes the preview window, if any, and waits until it is gone.
inline void ClosePreview() {
    delete ui::CurrentPreviewWindow();
}

}  // namespace tessaloom::testing
