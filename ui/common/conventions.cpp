/*
 * Holds the behaviour both windows share: the application title, the program's folder, backgrounds
 * and the optional skin, the cursor loader, the icon, and WindowPointer. The title is stored in a
 * function-local static set by SetApplicationTitle; until then ApplicationTitle returns empty
 * text. WindowPointer keeps one window's pointer value and mirrors it as a property on the window.
 * It installs itself as the event filter of watched controls so that entering or moving over them
 * switches the cursor, except while the hourglass shows.
 */
#include "ui/common/conventions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QRadioButton>
#include <QStringDecoder>

#include "fs/failure.h"
#include "fs/program_files.h"
#include "ui/common/application_icon.h"

namespace tessaloom {
namespace {
QString& StoredTitle() {
    static QString title;
    return title;
}

constexpr char kPointerValueProperty[] = "tessaloomPointerValue";
constexpr char kPointerOnMoveProperty[] = "tessaloomPointerOnMove";

void SetBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    // A child widget paints the palette's Window colour only when it fills its background
    // automatically.
    widget->setAutoFillBackground(true);
}

template <typename Apply>
void ForWindowAndFrames(QWidget* window, Apply apply) {
    apply(window);
    // findChildren searches recursively, so controls inside nested frames are included as well.
    // Buttons and text boxes are not among the matched types and keep their own backgrounds.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (qobject_cast<QGroupBox*>(child) || qobject_cast<QLabel*>(child) ||
            qobject_cast<QRadioButton*>(child) || qobject_cast<QCheckBox*>(child)) {
            apply(child);
        }
    }
}

Failure CursorFailure(const QString& path, const char* reason) {
    return Failure(kBadFileName,
                   QStringLiteral("Cannot load the cursor '%1': %2")
                       .arg(QDir::toNativeSeparators(path), QString::fromLatin1(reason))
                       .toStdString());
}

}  // namespace

QString MakeApplicationTitle(const QString& productName) {
    QString title = productName;
    // At least one cut is always made. A name without any blank is returned whole, and a longer
    // name loses words from the end until it is at most 40 characters or has no blank left.
    do {
        qsizetype lastBlank = title.lastIndexOf(QLatin1Char(' '));
        if (lastBlank < 0) {
            break;  // nothing left to cut: keep the name as it is
        }
        title.truncate(lastBlank);
    } while (title.size() > 40);
    return title;
}

void SetApplicationTitle() {
    StoredTitle() = MakeApplicationTitle(QString::fromUtf8(kProductName));
    QCoreApplication::setApplicationName(StoredTitle());
}

QString ApplicationTitle() {
    return StoredTitle();
}

QString ApplicationFolder() {
    // Paths cross as UTF-8 (QFile::encodeName would be the ANSI code page on Windows).
    const std::string programFolder = QCoreApplication::applicationDirPath().toStdString();
    return QDir::toNativeSeparators(QString::fromStdString(ProgramFilesFolder(programFolder)));
}

void ApplyButtonFaceColor(QWidget* window) {
    const QColor face = QApplication::palette().color(QPalette::Button);
    ForWindowAndFrames(window, [&](QWidget* w) { SetBackground(w, face); });
}

void PaintWhite(QWidget* window) {
    ForWindowAndFrames(window, [](QWidget* w) { SetBackground(w, Qt::white); });
}

bool ApplySkin(QWidget* mainWindow, const QString& skinPath) {
    const QFileInfo info(skinPath);
    // A skin that is missing, is not a regular file, or is hidden returns false and changes
    // nothing.
    if (!info.exists() || !info.isFile() || info.isHidden()) {
        return false;
    }
    // The button-face colours are applied before the file is read, so they stay in place even when
    // reading or decoding then throws.
    ApplyButtonFaceColor(mainWindow);
    QFile file(skinPath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure(kPermissionDenied,
                      QStringLiteral("Cannot read the skin '%1': %2")
                          .arg(QDir::toNativeSeparators(skinPath), file.errorString())
                          .toStdString());
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString styleSheet = decoder(file.readAll());
    // Bytes that are not valid UTF-8 throw rather than applying a garbled style sheet.
    if (decoder.hasError()) {
        throw Failure(kBadFileName, QStringLiteral("The skin '%1' is not a UTF-8 style sheet")
                                        .arg(QDir::toNativeSeparators(skinPath))
                                        .toStdString());
    }
    mainWindow->setStyleSheet(styleSheet);
    return true;
}

QCursor LoadCursorFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw CursorFailure(path, "the file cannot be opened");
    }
    const QByteArray bytes = file.readAll();
    // ICONDIR: reserved 0, type 2 (cursor), count; then ICONDIRENTRY with the hot spot at +4.
    auto word = [&](int at) {
        // Reads a little-endian 16-bit value at the given offset.
        return static_cast<int>(static_cast<unsigned char>(bytes[at]) |
                                static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    // 22 bytes are the 6-byte header plus one 16-byte directory entry, so every word read below
    // lies inside the data.
    if (bytes.size() < 22 || word(0) != 0 || word(2) != 2 || word(4) < 1) {
        throw CursorFailure(path, "not a cursor file");
    }
    // The hot spot is read from the first entry, which starts after the 6-byte header. It is taken
    // from the original bytes before any rewriting below.
    const int hotX = word(6 + 4);
    const int hotY = word(6 + 6);
    QImage image;
    // The CUR reader is tried first, then the ICO reader on the unchanged bytes.
    if (!image.loadFromData(bytes, "CUR") && !image.loadFromData(bytes, "ICO")) {
        // The ico reader wants an icon header; read the same bytes as one.
        QByteArray asIcon = bytes;
        asIcon[2] = 1;
        if (!image.loadFromData(asIcon, "ICO")) {
            throw CursorFailure(path, "the image cannot be read");
        }
    }
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}

QIcon ApplicationIcon() {
    QIcon icon;
    // Each size is drawn separately rather than scaled, so small icons get their own pen width
    // with its 1.5-pixel floor.
    for (int size : {16, 24, 32, 48, 64, 128}) {
        icon.addPixmap(QPixmap::fromImage(ApplicationIconImage(size)));
    }
    return icon;
}

// Making the window its QObject parent means the pointer object is deleted with the window.
WindowPointer::WindowPointer(QWidget* window) : QObject(window), window_(window) {
    window_->setProperty(kPointerValueProperty, value_);
}

void WindowPointer::set(int value) {
    value_ = value;
    window_->setProperty(kPointerValueProperty, value_);
    switch (value) {
        case kPointerBusy:
            window_->setCursor(Qt::WaitCursor);
            break;
        case kPointerCustom:
            // The custom value without a loaded cursor falls back to the arrow. Any value other
            // than busy or custom also shows the arrow.
            window_->setCursor(custom_ ? *custom_ : QCursor(Qt::ArrowCursor));
            break;
        default:
            window_->setCursor(Qt::ArrowCursor);
            break;
    }
}

void WindowPointer::watchDefault(QWidget* control) {
    watch(control, kPointerDefault);
}

void WindowPointer::watchCustom(QWidget* control) {
    watch(control, kPointerCustom);
}

void WindowPointer::watch(QWidget* control, int value) {
    control->setMouseTracking(true);
    control->setProperty(kPointerOnMoveProperty, value);
    // Every watched control gets this object as its filter. Its property marks it as a watched
    // control for the parent search in eventFilter.
    control->installEventFilter(this);
}

bool WindowPointer::eventFilter(QObject* watched, QEvent* event) {
    QObject* target = nullptr;
    if (event->type() == QEvent::Enter) {
        // Entering a control enters its parents first, so the innermost control decides.
        target = watched;
    } else if (event->type() == QEvent::MouseMove) {
        // A move that a control ignores travels on to its parents: only the watched control
        // nearest to the pointer reacts.
        const QPointF global = static_cast<QMouseEvent*>(event)->globalPosition();
        QWidget* under = window_->childAt(window_->mapFromGlobal(global.toPoint()));
        for (QWidget* w = under ? under : window_; w; w = w->parentWidget()) {
            if (w->property(kPointerOnMoveProperty).isValid()) {
                target = w;
                break;
            }
        }
    }
    // Only the control chosen as the target reacts, and never while the hourglass shows. Setting
    // the value only when it differs avoids resetting the cursor on every move.
    if (target == watched && !busy()) {
        const int wanted = watched->property(kPointerOnMoveProperty).toInt();
        if (wanted != value_) {
            set(wanted);
        }
    }
    // The base filter returns false, so the event still reaches the control as usual.
    return QObject::eventFilter(watched, event);
}

}  // namespace tessaloom
