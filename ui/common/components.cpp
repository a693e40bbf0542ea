/*
 * Builds the shared window components, the fonts, and the placement helpers both windows use. The
 * layout helpers take twip positions, which Pixels and TwipRect convert. CentreOver works out a
 * frame-sized rectangle and passes it to KeepOnScreen, which clamps it to one screen's available
 * area. ListView remembers the column width it was given, so that rows may widen the column and
 * emptying the list restores it.
 */
#include "ui/common/components.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <algorithm>

#include "app/settings.h"

namespace tessaloom {

QFont WindowFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    font.setBold(true);
    return font;
}

QFont ButtonFont() {
    QFont font = WindowFont();
    font.setPointSizeF(11.25);
    return font;
}

std::tuple<QGroupBox*, QLineEdit*, QPushButton*> MakePathFrame(QWidget* parent, const char* caption,
                                                               QRect geometry, int boxWidth) {
    auto* frame = new QGroupBox(QString::fromUtf8(caption), parent);
    frame->setGeometry(geometry);
    auto* box = new QLineEdit(frame);
    // For the default boxWidth 6615, the box sits at 16,20 pixels and is 441 pixels wide. Its
    // right edge is then at 457, and the button at 464 (6960 twips, 40 pixels wide, 23 high)
    // leaves a 7-pixel gap.
    box->setGeometry(TwipRect(240, 300, boxWidth, 345));
    QPushButton* browse = MakeCommandButton(frame, "...", TwipRect(6960, 300, 600, 345));
    return {frame, box, browse};
}

QPushButton* MakeCommandButton(QWidget* parent, const char* caption, QRect geometry) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setFont(ButtonFont());
    button->setGeometry(geometry);
    // In a window (not a dialog) this only lets Enter press the focused button; there is no
    // default button that Enter in a text box would press.
    button->setAutoDefault(true);
    return button;
}

void CentreOver(QWidget* window, const QWidget* over) {
    QRect target(QPoint(0, 0), window->frameGeometry().size());
    target.moveCenter(over->frameGeometry().center());
    // Never past the screen's edges: a taller window over one at the top of the screen would
    // lose its upper part.
    const QRect frame = window->frameGeometry();
    const QRect inside = window->geometry();
    // The margins are the frame's thickness on each side. Removing them turns the centred frame
    // rectangle into the inside rectangle that KeepOnScreen takes.
    const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(),
                           frame.right() - inside.right(), frame.bottom() - inside.bottom());
    KeepOnScreen(window, target.marginsRemoved(margins));
}

void KeepOnScreen(QWidget* window, QRect place) {
    const QRect frame = window->frameGeometry();
    const QRect inside = window->geometry();
    const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(),
                           frame.right() - inside.right(), frame.bottom() - inside.bottom());
    const QScreen* screen = QGuiApplication::screenAt(place.center());
    // When the centre lies on no screen, the screen sharing the largest area with `place` is
    // chosen. Because `most` starts at -1, a place touching no screen still gets the first screen
    // that QGuiApplication::screens() lists.
    if (screen == nullptr) {
        int most = -1;
        for (const QScreen* candidate : QGuiApplication::screens()) {
            const QRect shared = candidate->availableGeometry().intersected(place);
            const int area = shared.isEmpty() ? 0 : shared.width() * shared.height();
            if (area > most) {
                most = area;
                screen = candidate;
            }
        }
    }
    // If no screen exists at all, the place is used unclamped.
    if (screen == nullptr) {
        window->setGeometry(place);
        return;
    }
    // The room is shrunk by the frame margins so that the frame, not just the inside, fits on the
    // screen.
    const QRect room = screen->availableGeometry().marginsRemoved(margins);
    // No larger than the room, and no smaller than the window can be.
    place.setWidth(std::max(std::min(place.width(), room.width()), window->minimumWidth()));
    place.setHeight(std::max(std::min(place.height(), room.height()), window->minimumHeight()));
    // The left edge is clamped into the room. For example, with a room from 0 to 1919, a width of
    // 800 and a left edge of 1500, min(1500, 1120) moves the window to 1120. When the minimum
    // width exceeds the room, max applies last, so the left edge stays at the room's left.
    place.moveLeft(std::max(room.left(), std::min(place.left(), room.right() + 1 - place.width())));
    place.moveTop(std::max(room.top(), std::min(place.top(), room.bottom() + 1 - place.height())));
    // A window whose minimum and maximum sizes are equal cannot change size, so it is only moved.
    // move places the frame's top-left corner, hence the subtraction of the margins.
    if (window->isWindow() && window->minimumSize() == window->maximumSize()) {
        window->move(place.topLeft() - QPoint(margins.left(), margins.top()));
    } else {
        window->setGeometry(place);
    }
}

void FixWindowSize(QWidget* window, QSize size) {
    window->setFixedSize(size);
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
}

void StoreTextOnChange(QLineEdit* box, const char* key) {
    // `key` is captured as a raw pointer, so it must stay valid for as long as the box lives. The
    // connection ends when the box is destroyed.
    QObject::connect(box, &QLineEdit::textChanged, box, [key](const QString& text) {
        try {
            SaveSetting(QString::fromLatin1(key), text);
        } catch (const std::exception& failure) {
            qWarning("Cannot store %s: %s", key, failure.what());
        }
    });
}

void Describe(QWidget* control, const char* name, const char* toolTip) {
    control->setAccessibleName(QString::fromUtf8(name));
    // With a null toolTip, any tooltip the control already has is left as it is.
    if (toolTip != nullptr) {
        control->setToolTip(QString::fromUtf8(toolTip));
    }
}

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    reset();
}

void ProgressBar::reset() {
    setValue(0);
    setText(QString::fromLatin1(kProgressBarText));
}

ListView::ListView(QWidget* parent) : QTreeWidget(parent) {
    // The list has no columns and no visible header until addColumn is called.
    setColumnCount(0);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHeaderHidden(true);
    // The column keeps the width it is given instead of filling the list.
    header()->setStretchLastSection(false);
}

void ListView::addColumn(const QString& header) {
    QStringList labels;
    // The existing labels are gathered first because setHeaderLabels replaces them all. The new
    // header is then appended after them.
    if (QTreeWidgetItem* current = headerItem(); current && columnCount() > 0) {
        for (int i = 0; i < columnCount(); ++i) {
            labels << current->text(i);
        }
    }
    labels << header;
    setColumnCount(static_cast<int>(labels.size()));
    setHeaderLabels(labels);
    setHeaderHidden(false);
}

void ListView::setFirstColumnWidthTwips(int twips) {
    // The width is remembered so that removeAllRows can undo any widening done by appendRow. For
    // example, 4800 twips gives 320 pixels.
    givenColumnWidth_ = Pixels(twips);
    setColumnWidth(0, givenColumnWidth_);
}

void ListView::appendRow(const QString& text) {
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setToolTip(0, text);
    // The item's own margins on both sides of the text.
    constexpr int kTextMarginPixels = 12;
    const int needed = fontMetrics().horizontalAdvance(text) + kTextMarginPixels;
    // The column only ever widens here, and only once it exists; a shorter row leaves the width
    // unchanged.
    if (columnCount() > 0 && needed > columnWidth(0)) {
        setColumnWidth(0, needed);
    }
}

void ListView::removeAllRows() {
    clear();
    if (columnCount() > 0 && givenColumnWidth_ > 0) {
        setColumnWidth(0, givenColumnWidth_);
    }
}

QString ListView::rowText(int position) const {
    // Positions count from 1, so 0 or a number past rowCount() gives no item and returns empty
    // text.
    QTreeWidgetItem* item = topLevelItem(position - 1);
    return item ? item->text(0) : QString();
}

}  // namespace tessaloom
