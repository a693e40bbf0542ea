// Files and folders dropped on a window: what a drop carries, sorted the way the windows take
// it, and the filter that accepts or refuses a drag on one widget.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QMimeData;

namespace tessaloom {

// What one dropped item is to the windows.
enum class DroppedKind {
    kWaveFile,  // a WAV file as the file dialogs offer them and the folder listing takes them
    kFolder,    // an existing folder (or a link to one)
    kOther,     // another file, a FIFO, socket or device, a missing path, a remote address
};

struct DroppedItem {
    QString path;  // the local path; a remote address as the drop gave it
    DroppedKind kind = DroppedKind::kOther;
};

// The items a drop carries (its URLs), in the order dropped. A WAV file is a name matching
// "*.wav" (any case) that names a regular file which can be read (IsExistingFile).
std::vector<DroppedItem> DroppedItems(const QMimeData& data);

// The paths of the items of one kind, in the order dropped.
QStringList PathsOf(const std::vector<DroppedItem>& items, DroppedKind kind);

// Takes drops of files on one widget (for an item view, its viewport). A drag that carries URLs
// is accepted, as a copy or else a link (never a move: the source would delete the files), when
// `accepts` says so of its items, and refused otherwise (the widget's own handling of dropped URLs
// never runs); a drop accepted hands the items to `take`. Drags of plain text are left to the
// widget. The filter belongs to the widget.
class FileDropFilter : public QObject {
  public:
    using Accepts = std::function<bool(const std::vector<DroppedItem>&)>;
    using Take = std::function<void(const std::vector<DroppedItem>&)>;

    FileDropFilter(QWidget* widget, Accepts accepts, Take take);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Accepts accepts_;
    Take take_;
};

}  // namespace tessaloom
