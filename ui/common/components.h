// The window components and the operations the windows use on them, with the layout helpers
// that turn twips into pixels.
#pragma once

#include <QFont>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QTreeWidget>
#include <tuple>

namespace tessaloom {

inline constexpr int kTwipsPerPixel = 15;

// Twips to pixels, rounded to the nearest pixel (half a pixel up).
constexpr int Pixels(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}
inline QRect TwipRect(int left, int top, int width, int height) {
    return {Pixels(left), Pixels(top), Pixels(width), Pixels(height)};
}

// Arial bold: 9 point for windows, frames, text boxes and lists, 11.25 point on command buttons.
QFont WindowFont();
QFont ButtonFont();

inline constexpr char kProgressBarText[] = "Progress Bar";

// A command button in the button font at a position given in pixels. Enter presses it when it
// has the focus.
QPushButton* MakeCommandButton(QWidget* parent, const char* caption, QRect geometry);

// A frame at `geometry` holding a path box and its "..." button, laid out inside it as both
// windows lay them: the box `boxWidth` twips wide at the left, the button at the right. Made in
// that order (the order the focus moves in).
std::tuple<QGroupBox*, QLineEdit*, QPushButton*> MakePathFrame(QWidget* parent, const char* caption,
                                                               QRect geometry, int boxWidth = 6615);

// Gives a control the accessible name that says what it is for and, when `toolTip` is given,
// that tooltip. The caption shown stays as it is.
void Describe(QWidget* control, const char* name, const char* toolTip = nullptr);

// A window of fixed size: no maximize button, and the frame cannot resize it.
void FixWindowSize(QWidget* window, QSize size);

// Places a window so that its centre lies on the centre of `over` (both as the screen shows
// them, frames included), kept on the screen (KeepOnScreen).
void CentreOver(QWidget* window, const QWidget* over);

// Puts a window at `place` (its inside, as setGeometry takes it), moved and if need be made
// smaller so that the whole window lies in the available room of the screen `place` falls on
// most (the primary screen when none): a window never opens partly off the screen.
void KeepOnScreen(QWidget* window, QRect place);

// Stores the box's whole text under `key` on every change. The store's own failures are not
// the user's business there: the box keeps its text either way.
void StoreTextOnChange(QLineEdit* box, const char* key);

// A progress bar from 0 to 100 that shows a text of its own.
class ProgressBar : public QProgressBar {
  public:
    explicit ProgressBar(QWidget* parent = nullptr);
    void setText(const QString& text) { setFormat(text); }
    QString text() const override { return format(); }
    // Value 0 and the text "Progress Bar".
    void reset();
};

// The batch list: report view, one column, one path per row, rows addressed from 1. A row
// longer than the column widens it, so that the list scrolls sideways to its end; each row
// shows its whole path when the pointer rests on it.
class ListView : public QTreeWidget {
  public:
    explicit ListView(QWidget* parent = nullptr);
    void addColumn(const QString& header);
    void setFirstColumnWidthTwips(int twips);
    void appendRow(const QString& text);
    int rowCount() const { return topLevelItemCount(); }
    QString rowText(int position) const;  // position from 1 to rowCount()
    // Empties the list; the column goes back to the width it was given.
    void removeAllRows();

  private:
    int givenColumnWidth_ = 0;
};

}  // namespace tessaloom
