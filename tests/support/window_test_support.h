// What the window tests share: the real settings store in the temporary configuration folder
// that main() sets up (settings_store.h), a program folder filled per test, a cursor file written
// byte by byte, moving the pointer, and the start of every window test executable.
#pragma once

#include <QAbstractScrollArea>
#include <QApplication>
#include <QByteArray>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "app/error_report.h"
#include "app/platform_port.h"
#include "scripted_port.h"
#include "settings_store.h"
#include "wav_fixture.h"

namespace tessaloom::testing {

// A standard cursor file holding one 32 × 32 image with 32-bit pixels: ICONDIR, one entry with
// the hot spot, then the image as a bitmap header (height doubled), the pixels bottom-up and the
// 1-bit AND mask.
inline Bytes CursorFile(int hotX, int hotY) {
    constexpr int kSide = 32;
    constexpr int kPixelBytes = kSide * kSide * 4;
    constexpr int kMaskBytes = kSide * 4;  // one bit per pixel, rows padded to 4 bytes
    constexpr int kImageBytes = 40 + kPixelBytes + kMaskBytes;
    Bytes bytes;
    Put16(bytes, 0);  // reserved
    Put16(bytes, 2);  // cursor
    Put16(bytes, 1);  // one image
    bytes.push_back(kSide);
    bytes.push_back(kSide);
    bytes.push_back(0);  // colour count
    bytes.push_back(0);  // reserved
    Put16(bytes, static_cast<std::uint16_t>(hotX));
    Put16(bytes, static_cast<std::uint16_t>(hotY));
    Put32(bytes, kImageBytes);
    Put32(bytes, 22);  // the image follows the directory
    Put32(bytes, 40);
    Put32(bytes, kSide);
    Put32(bytes, kSide * 2);
    Put16(bytes, 1);   // planes
    Put16(bytes, 32);  // bits per pixel
    Put32(bytes, 0);   // no compression
    Put32(bytes, kPixelBytes + kMaskBytes);
    Put32(bytes, 0);
    Put32(bytes, 0);
    Put32(bytes, 0);
    Put32(bytes, 0);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const bool ink = x >= 8 && x < 24 && y >= 4 && y < 28;
            bytes.push_back(ink ? 0x20 : 0);  // blue
            bytes.push_back(ink ? 0x40 : 0);  // green
            bytes.push_back(ink ? 0x80 : 0);  // red
            bytes.push_back(ink ? 0xff : 0);  // alpha
        }
    }
    bytes.insert(bytes.end(), kMaskBytes, 0);
    return bytes;
}

inline Bytes GarbageBytes() {
    Bytes bytes;
    PutText(bytes, "this is not a cursor, just some text that happens to be here\n");
    return bytes;
}

inline Bytes ToBytes(const QByteArray& data) {
    return Bytes(data.begin(), data.end());
}

// The folder the window takes as the program's folder, filled by each test.
class ProgramFolder {
  public:
    QString path() const { return QString::fromStdString(folder_.path().string()); }
    QString file(const QString& relative) const { return path() + QLatin1Char('/') + relative; }

    // Writes a file (and the folders above it) and returns its full path.
    QString put(const QString& relative, const Bytes& bytes) const {
        const std::filesystem::path target = folder_.path() / relative.toStdString();
        std::filesystem::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file(relative);
    }
    QString putFolder(const QString& relative) const {
        std::filesystem::create_directories(folder_.path() / relative.toStdString());
        return file(relative);
    }

  private:
    TempFolder folder_;
};

// What a test puts beside the program where the windows look for the hand cursor.
enum class HandCursor {
    None,     // nothing
    Valid,    // a cursor file
    Garbage,  // a file that is not a cursor
    Folder,   // a folder named like the cursor file
};

// Puts what `kind` names beside the program; a valid cursor has its hot spot at (hotX, hotY).
inline void PutHandCursor(const ProgramFolder& folder, HandCursor kind, int hotX = 0,
                          int hotY = 0) {
    const QString name = QStringLiteral("HAND-M.CUR");
    switch (kind) {
        case HandCursor::None:
            break;
        case HandCursor::Valid:
            folder.put(name, CursorFile(hotX, hotY));
            break;
        case HandCursor::Garbage:
            folder.put(name, GarbageBytes());
            break;
        case HandCursor::Folder:
            folder.putFolder(name);
            break;
    }
}

// Error reports land in the port as message boxes captioned "Application Error" for as long as
// this object lives; the presenter in place before is put back afterwards.
class ReportsIntoPort {
  public:
    explicit ReportsIntoPort(PlatformPort& port) : previous_(SetErrorPresenter({})) {
        InstallPortErrorPresenter(port);
    }
    ~ReportsIntoPort() { SetErrorPresenter(std::move(previous_)); }
    ReportsIntoPort(const ReportsIntoPort&) = delete;
    ReportsIntoPort& operator=(const ReportsIntoPort&) = delete;

  private:
    ErrorPresenter previous_;
};

inline std::vector<RecordedMessage> Reports(const ScriptedPort& port) {
    std::vector<RecordedMessage> reports;
    for (const auto& m : port.messages) {
        if (m.caption == QLatin1String("Application Error")) {
            reports.push_back(m);
        }
    }
    return reports;
}

// The message boxes other than error reports, by text.
inline QStringList Messages(const ScriptedPort& port) {
    QStringList texts;
    for (const auto& m : port.messages) {
        if (m.caption != QLatin1String("Application Error")) {
            texts << m.text;
        }
    }
    return texts;
}

inline int DialogCount(const ScriptedPort& port, const QString& kind) {
    int count = 0;
    for (const auto& d : port.dialogs) {
        count += d.kind == kind ? 1 : 0;
    }
    return count;
}

// The end of every error report: the location, "at line", the step number, two carriage
// returns and the request for a screenshot.
inline QString ReportEnding(const QString& location, int line) {
    return QStringLiteral("\r\n") + location + QStringLiteral("at line ") + QString::number(line) +
           QStringLiteral("\r\rPlease email screenshot of this message to ") +
           QStringLiteral(TESSALOOM_TEST_SUPPORT_EMAIL);
}

// A point of a window where the pointer is moved to: `local` inside `widget`, and the widget
// that the point must hit (the window itself for its background).
struct Spot {
    QWidget* widget = nullptr;
    QPoint local;
    QWidget* hits = nullptr;
};

inline Spot CentreOf(QWidget* widget) {
    return {widget, widget->rect().center(), widget};
}

// A point of a frame's own area, below the controls it holds.
inline Spot FrameArea(QWidget* frame) {
    return {frame, QPoint(4, frame->height() - 4), frame};
}

// A point of the window's background, above and left of every control.
inline Spot Background(QWidget* window) {
    return {window, QPoint(3, 3), window};
}

// The spot of the control `controls` names `name` in `window`, the pointer tests' way of naming
// places: "Form" is the window's background, a frame its own area, a list its rows, any other
// control its centre.
inline Spot SpotOfControl(QWidget* window, const QHash<QString, QWidget*>& controls,
                          const QString& name) {
    if (name == QLatin1String("Form")) {
        return Background(window);
    }
    QWidget* control = controls.value(name);
    if (auto* frame = qobject_cast<QGroupBox*>(control)) {
        return FrameArea(frame);
    }
    if (auto* list = qobject_cast<QAbstractScrollArea*>(control)) {
        QWidget* rows = list->viewport();
        return {rows, rows->rect().center(), rows};
    }
    return CentreOf(control);
}

// The widget at the spot as the window sees it (the window itself for its background).
inline QWidget* WidgetAt(const Spot& spot) {
    QWidget* window = spot.widget->window();
    QWidget* child = window->childAt(spot.widget->mapTo(window, spot.local));
    return child ? child : window;
}

// Moves the pointer onto the spot as the platform would report it. The platform sends nothing
// when the pointer already stands there, so it is first put one pixel beside.
inline void MovePointer(const Spot& spot) {
    const QPoint global = spot.widget->mapToGlobal(spot.local);
    if (QCursor::pos() == global) {
        QTest::mouseMove(spot.widget, spot.local + QPoint(1, 0));
    }
    QTest::mouseMove(spot.widget, spot.local);
}

// Starts a window test executable: a fresh home and configuration folder, set before the
// application exists (Qt keeps the settings location from the first use), then the tests.
template <typename TestObject>
int RunWindowTests(int argc, char** argv) {
    TemporaryHome home;
    if (!home.isValid()) {
        qCritical("Cannot make a temporary home folder: %s", qPrintable(home.errorString()));
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    TestObject tests;
    return QTest::qExec(&tests, argc, argv);
}

}  // namespace tessaloom::testing

Q_DECLARE_METATYPE(tessaloom::testing::HandCursor)
