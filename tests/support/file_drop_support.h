// Dragging files onto a window in a test as the platform's drag manager delivers them: the drag
// goes to the widget under the point that takes drops (or its nearest parent that does), with an
// enter, a move, and the drop once the move was accepted. The data is a real QMimeData holding
// file URLs, as a file manager sends them.
#pragma once

#include <QApplication>
#include <QDropEvent>
#include <QList>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace tessaloom::testing {

// What the drag source offers; the platform proposes one of the actions from the keys held
// (Shift proposes a move).
struct DragOffer {
    Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    Qt::KeyboardModifiers keys = Qt::NoModifier;
};

struct DragResult {
    QWidget* receiver = nullptr;                 // the widget the drag went to
    bool entered = false;                        // the enter was accepted
    Qt::DropAction proposed = Qt::IgnoreAction;  // what the platform proposed
    Qt::DropAction action = Qt::IgnoreAction;    // the drop's action; Ignore when not dropped
};

inline QList<QUrl> FileUrls(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    return urls;
}

// The widget that a drag over `widget` at `local` goes to.
inline QWidget* DropReceiver(QWidget* widget, QPoint local) {
    QWidget* window = widget->window();
    QWidget* receiver = window->childAt(widget->mapTo(window, local));
    if (receiver == nullptr) {
        receiver = window;
    }
    while (receiver != nullptr && !(receiver->acceptDrops() && receiver->isEnabled())) {
        receiver = receiver->isWindow() ? nullptr : receiver->parentWidget();
    }
    return receiver;
}

// Drags `urls` over the centre of `widget` and drops them there. With `dropAnyway`, the drop is
// sent also after a refused drag (as a careless drag source might), to show that the drop itself
// is checked.
inline DragResult DragAndDrop(QWidget* widget, const QList<QUrl>& urls, DragOffer offer = {},
                              bool dropAnyway = false) {
    QMimeData data;
    data.setUrls(urls);
    DragResult result;
    const QPoint local = widget->rect().center();
    result.receiver = DropReceiver(widget, local);
    if (result.receiver == nullptr) {
        return result;
    }
    const QPointF at = result.receiver->mapFrom(widget, local);
    QDragEnterEvent enter(at.toPoint(), offer.possible, &data, Qt::LeftButton, offer.keys);
    QApplication::sendEvent(result.receiver, &enter);
    result.entered = enter.isAccepted();
    result.proposed = enter.proposedAction();
    bool moveAccepted = false;
    if (result.entered) {
        QDragMoveEvent move(at.toPoint(), offer.possible, &data, Qt::LeftButton, offer.keys);
        QApplication::sendEvent(result.receiver, &move);
        moveAccepted = move.isAccepted();
    }
    if (moveAccepted || dropAnyway) {
        QDropEvent drop(at, offer.possible, &data, Qt::LeftButton, offer.keys);
        QApplication::sendEvent(result.receiver, &drop);
        if (drop.isAccepted()) {
            result.action = drop.dropAction();
        }
    }
    return result;
}

}  // namespace tessaloom::testing
