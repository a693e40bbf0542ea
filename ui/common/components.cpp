#include "ui/common/components.h"

#include <QHeaderView>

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

QPushButton* MakeCommandButton(QWidget* parent, const char* caption, QRect geometry) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setFont(ButtonFont());
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

void StoreTextOnChange(QLineEdit* box, const char* key) {
    QObject::connect(box, &QLineEdit::textChanged, box, [key](const QString& text) {
        try {
            SaveSetting(QString::fromLatin1(key), text);
        } catch (const std::exception& failure) {
            qWarning("Cannot store %s: %s", key, failure.what());
        }
    });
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
    setColumnWidth(0, Pixels(twips));
}

void ListView::appendRow(const QString& text) {
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setToolTip(0, text);
}

QString ListView::rowText(int position) const {
    QTreeWidgetItem* item = topLevelItem(position - 1);
    return item ? item->text(0) : QString();
}

}  // namespace tessaloom
