/*
 * Sorts the URLs a drag carries into WAV files, folders and other items, and filters one widget's
 * drag events on that sorting. DroppedItems turns each URL into a DroppedItem through Sort.
 * FileDropFilter calls it on every drag enter, move and drop, asks the window's `accepts` callback
 * whether to take the items, and hands them to `take` only on the final drop.
 */
#include "ui/common/file_drops.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "fs/file_attributes.h"
#include "fs/path_helpers.h"
#include "fs/wildcards.h"
#include "ui/common/window_services.h"

namespace tessaloom {
namespace {

// The pattern of the file dialogs' "WAV Files (*.wav)" filter.
constexpr char kWavePattern[] = "*.wav";

// The folder test runs before the WAV test, so a folder named "x.wav" counts as a folder. A
// non-local URL keeps its full text as the path.
DroppedItem Sort(const QUrl& url) {
    if (!url.isLocalFile()) {
        return {url.toString(), DroppedKind::kOther};
    }
    const QString path = url.toLocalFile();
    const std::string local = LocalPath(path);
    if (FolderExists(local)) {
        return {path, DroppedKind::kFolder};
    }
    // The name is matched first, so IsExistingFile only runs for names that fit the pattern.
    if (MatchesWildcards(GetFileName(local), kWavePattern) && IsExistingFile(local)) {
        return {path, DroppedKind::kWaveFile};
    }
    return {path, DroppedKind::kOther};
}

}  // namespace

std::vector<DroppedItem> DroppedItems(const QMimeData& data) {
    std::vector<DroppedItem> items;
    for (const QUrl& url : data.urls()) {
        items.push_back(Sort(url));
    }
    return items;
}

// Keeps the items' order. No items, or none of the kind, gives an empty list.
QStringList PathsOf(const std::vector<DroppedItem>& items, DroppedKind kind) {
    QStringList paths;
    for (const DroppedItem& item : items) {
        if (item.kind == kind) {
            paths << item.path;
        }
    }
    return paths;
}

// The widget is the filter's parent, so the filter is deleted with the widget.
FileDropFilter::FileDropFilter(QWidget* widget, Accepts accepts, Take take)
    : QObject(widget), accepts_(std::move(accepts)), take_(std::move(take)) {
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool FileDropFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return QObject::eventFilter(watched, event);
    }
    // QDragEnterEvent and QDragMoveEvent are drop events too.
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* data = drop->mimeData();
    // Returning false leaves drags without URLs, such as plain text, to the widget's own handling.
    if (data == nullptr || !data->hasUrls()) {
        return false;
    }
    const std::vector<DroppedItem> items = DroppedItems(*data);
    // The window only reads what is dropped: it takes a copy (or a link), never a move, which
    // would tell the source to delete the files.
    const Qt::DropActions possible = drop->possibleActions();
    // Copy is preferred over link. A source that offers only a move gets IgnoreAction, so the drag
    // is refused.
    const Qt::DropAction action = possible.testFlag(Qt::CopyAction)   ? Qt::CopyAction
                                  : possible.testFlag(Qt::LinkAction) ? Qt::LinkAction
                                                                      : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction || !accepts_(items)) {
        drop->ignore();
        // Returning true after ignore keeps the event from the widget, so its own URL handling
        // never runs.
        return true;
    }
    drop->setDropAction(action);
    drop->accept();
    // Enter and move events only accept or refuse; the items are taken once, on the drop itself.
    if (type == QEvent::Drop) {
        take_(items);
    }
    return true;
}

}  // namespace tessaloom
