// The files the build puts beside the program, read as the windows read them: the hand cursor
// (its bytes in the standard .cur layout, and LoadCursorFile's result) and the skin (it parses,
// takes effect on the main window, and leaves every caption room to show in full).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "app/error_report.h"
#include "qt_gtest.h"
#include "ui/batch/form2.h"
#include "ui/common/conventions.h"
#include "ui/common/qt_port.h"
#include "ui/main/form1.h"

namespace tessaloom {
namespace {

QString BinDir() {
    const QString fromEnvironment = qEnvironmentVariable("TESSALOOM_BIN_DIR");
    return fromEnvironment.isEmpty() ? QCoreApplication::applicationDirPath() : fromEnvironment;
}

QString CursorPath() {
    return BinDir() + QStringLiteral("/HAND-M.CUR");
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

int Word(const QByteArray& bytes, int at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

std::uint32_t Long(const QByteArray& bytes, int at) {
    return static_cast<std::uint32_t>(Word(bytes, at)) |
           static_cast<std::uint32_t>(Word(bytes, at + 2)) << 16;
}

TEST(HandCursor, FileHasTheStandardCursorLayout) {
    const QByteArray bytes = ReadAll(CursorPath());
    constexpr int kSide = 32;
    constexpr int kPixels = kSide * kSide * 4;
    constexpr int kMask = kSide * 4;  // 32 one-bit pixels a row: already 32-bit aligned
    ASSERT_EQ(bytes.size(), 6 + 16 + 40 + kPixels + kMask);
    // ICONDIR
    EXPECT_EQ(Word(bytes, 0), 0);
    EXPECT_EQ(Word(bytes, 2), 2);  // a cursor
    EXPECT_EQ(Word(bytes, 4), 1);
    // ICONDIRENTRY
    EXPECT_EQ(static_cast<unsigned char>(bytes[6]), kSide);
    EXPECT_EQ(static_cast<unsigned char>(bytes[7]), kSide);
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(bytes[9], 0);
    EXPECT_EQ(Long(bytes, 14), static_cast<std::uint32_t>(40 + kPixels + kMask));
    EXPECT_EQ(Long(bytes, 18), 22u);
    // BITMAPINFOHEADER
    EXPECT_EQ(Long(bytes, 22), 40u);
    EXPECT_EQ(Long(bytes, 26), static_cast<std::uint32_t>(kSide));
    EXPECT_EQ(Long(bytes, 30), static_cast<std::uint32_t>(2 * kSide));
    EXPECT_EQ(Word(bytes, 34), 1);
    EXPECT_EQ(Word(bytes, 36), 32);
    EXPECT_EQ(Long(bytes, 38), 0u);
    // The AND mask leaves exactly the fully transparent pixels to the screen, and those carry no
    // colour.
    const int pixels = 22 + 40;
    const int mask = pixels + kPixels;
    int transparent = 0;
    for (int row = 0; row < kSide; ++row) {
        for (int x = 0; x < kSide; ++x) {
            const int at = pixels + (row * kSide + x) * 4;
            const bool clear = bytes[at + 3] == 0;
            const bool masked = (static_cast<unsigned char>(bytes[mask + row * 4 + x / 8]) &
                                 (0x80 >> (x % 8))) != 0;
            ASSERT_EQ(masked, clear) << "pixel " << x << " of row " << row << " from the bottom";
            if (clear) {
                ++transparent;
                ASSERT_EQ(bytes[at] | bytes[at + 1] | bytes[at + 2], 0);
            }
        }
    }
    EXPECT_GT(transparent, kSide * kSide / 3);
    EXPECT_LT(transparent, kSide * kSide * 5 / 6);
}

TEST(HandCursor, LoadsWithItsHotSpotOnTheFingertip) {
    const QCursor cursor = LoadCursorFile(CursorPath());
    const QPixmap pixmap = cursor.pixmap();
    ASSERT_FALSE(pixmap.isNull());
    ASSERT_EQ(pixmap.size(), QSize(32, 32));
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const QPoint hot = cursor.hotSpot();
    ASSERT_TRUE(image.rect().contains(hot)) << hot.x() << "," << hot.y();

    // The hot spot is the top of the outline: dark and opaque, with no more than a trace of
    // smoothing above it, and the white finger right below.
    const QRgb tip = image.pixel(hot);
    EXPECT_GT(qAlpha(tip), 200);
    EXPECT_LT(qGray(tip), 90);
    for (int y = 0; y < hot.y(); ++y) {
        EXPECT_LT(qAlpha(image.pixel(hot.x(), y)), 32) << "row " << y;
    }
    for (int y = hot.y() + 2; y < hot.y() + 12; ++y) {
        const QRgb finger = image.pixel(hot.x(), y);
        EXPECT_EQ(qAlpha(finger), 255) << "row " << y;
        EXPECT_GT(qGray(finger), 230) << "row " << y;
    }
    // Further left and right the rows at the tip are clear: the finger stands alone.
    EXPECT_EQ(qAlpha(image.pixel(hot.x() - 5, hot.y() + 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(hot.x() + 5, hot.y() + 1)), 0);

    // A white hand with a dark outline.
    int white = 0;
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255 && qGray(pixel) > 240) {
                ++white;
            } else if (qAlpha(pixel) > 200 && qGray(pixel) < 70) {
                ++dark;
            }
        }
    }
    EXPECT_GT(white, 150);
    EXPECT_GT(dark, 60);
}

// Records the style-sheet complaints Qt prints while a test runs.
class StyleSheetWarnings {
  public:
    StyleSheetWarnings() {
        seen_ = 0;
        previous_ = qInstallMessageHandler(&StyleSheetWarnings::handle);
    }
    ~StyleSheetWarnings() { qInstallMessageHandler(previous_); }
    int count() const { return seen_; }

  private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QStringLiteral("stylesheet"), Qt::CaseInsensitive) ||
            text.contains(QStringLiteral("style sheet"), Qt::CaseInsensitive)) {
            ++seen_;
        }
        if (previous_) {
            previous_(type, context, text);
        }
    }
    static inline int seen_ = 0;
    static inline QtMessageHandler previous_ = nullptr;
};

// Error reports go to a list instead of a message box.
class RecordedReports {
  public:
    RecordedReports() {
        previous_ = SetErrorPresenter(
            [this](const QString&, const QString& text, int) { texts.append(text); });
    }
    ~RecordedReports() { SetErrorPresenter(previous_); }
    QStringList texts;

  private:
    ErrorPresenter previous_;
};

class MainWindowSkin : public ::testing::Test {
  protected:
    std::unique_ptr<Form1> makeWindow(const QString& programFolder) {
        WindowServices services{&port_};
        services.programFolder = programFolder;
        auto window = std::make_unique<Form1>(services);
        window->show();
        window->grab();  // polishes every control and paints once
        return window;
    }

    QtPort port_;
};

TEST_F(MainWindowSkin, ParsesAndTakesEffectOnTheMainWindowOnly) {
    RecordedReports reports;
    StyleSheetWarnings warnings;
    auto skinned = makeWindow(BinDir());
    QTemporaryDir empty;
    auto plain = makeWindow(empty.path());
    EXPECT_TRUE(reports.texts.isEmpty()) << reports.texts.join('\n').toStdString();
    EXPECT_EQ(warnings.count(), 0);

    EXPECT_FALSE(skinned->styleSheet().isEmpty());
    EXPECT_TRUE(skinned->pointer().hasCustomCursor());
    EXPECT_TRUE(plain->styleSheet().isEmpty());

    // The skin shows: the window background and the look of "Start Mixing" differ from the
    // window without one.
    const QImage withSkin = skinned->grab().toImage();
    const QImage without = plain->grab().toImage();
    EXPECT_NE(withSkin.pixel(3, 3), without.pixel(3, 3));
    const QPoint startMixing = skinned->PushButton2->geometry().center();
    EXPECT_NE(withSkin.pixel(startMixing.x() - 100, startMixing.y()),
              without.pixel(startMixing.x() - 100, startMixing.y()));

    // The batch window opened from the skinned one keeps the platform look.
    skinned->PushButton7_Click();
    ASSERT_NE(skinned->batchWindow(), nullptr);
    EXPECT_TRUE(skinned->batchWindow()->styleSheet().isEmpty());
    EXPECT_TRUE(reports.texts.isEmpty()) << reports.texts.join('\n').toStdString();
    EXPECT_EQ(warnings.count(), 0);
}

TEST_F(MainWindowSkin, LeavesEveryCaptionRoomToShowInFull) {
    RecordedReports reports;
    auto window = makeWindow(BinDir());
    ASSERT_FALSE(window->styleSheet().isEmpty());
    ASSERT_TRUE(reports.texts.isEmpty()) << reports.texts.join('\n').toStdString();

    const QList<QPushButton*> buttons = window->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 7);
    for (QPushButton* button : buttons) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QFontMetrics metrics(button->font());
        EXPECT_GE(contents.width(), metrics.horizontalAdvance(button->text()))
            << button->text().toStdString();
        EXPECT_GE(contents.height(), metrics.height()) << button->text().toStdString();
    }

    for (QGroupBox* frame : window->findChildren<QGroupBox*>()) {
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        option.textAlignment = frame->alignment();
        const QRect label = frame->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, frame);
        const QFontMetrics metrics(frame->font());
        EXPECT_GE(label.width(), metrics.horizontalAdvance(frame->title()))
            << frame->title().toStdString();
        // The title stays above the file box inside the frame.
        const QWidget* box = frame->findChild<QLineEdit*>();
        ASSERT_NE(box, nullptr);
        EXPECT_LE(label.bottom(), box->geometry().top()) << frame->title().toStdString();
        EXPECT_GE(label.top(), 0) << frame->title().toStdString();
    }

    const QFontMetrics barMetrics(window->ProgressBar1->font());
    EXPECT_GE(window->ProgressBar1->height() - 2, barMetrics.height());
    EXPECT_GE(window->ProgressBar1->width() - 2,
              barMetrics.horizontalAdvance(window->ProgressBar1->text()));
}

// The body of the rule whose selector list holds `selector` exactly, or empty text.
QString RuleBody(const QString& sheet, const QString& selector) {
    const QRegularExpression rule(QStringLiteral("([^{}]*)\\{([^}]*)\\}"));
    for (auto match = rule.globalMatch(sheet); match.hasNext();) {
        const QRegularExpressionMatch one = match.next();
        QString selectors = one.captured(1);
        selectors.remove(QRegularExpression(QStringLiteral("/\\*.*\\*/"),
                                            QRegularExpression::DotMatchesEverythingOption));
        for (const QString& listed : selectors.split(QLatin1Char(','))) {
            if (listed.simplified() == selector) {
                return one.captured(2);
            }
        }
    }
    return {};
}

// The colours (#rrggbb) of a declaration in a rule body: a plain colour or a gradient's stops.
std::vector<QColor> DeclaredColours(const QString& body, const QString& property) {
    const QRegularExpression declaration(QStringLiteral("(?:^|;)\\s*") +
                                         QRegularExpression::escape(property) +
                                         QStringLiteral("\\s*:([^;]*);"));
    std::vector<QColor> colours;
    const QRegularExpressionMatch match = declaration.match(body);
    if (!match.hasMatch()) {
        return colours;
    }
    const QRegularExpression hex(QStringLiteral("#[0-9a-fA-F]{6}"));
    for (auto each = hex.globalMatch(match.captured(1)); each.hasNext();) {
        colours.emplace_back(each.next().captured(0));
    }
    return colours;
}

// The relative luminance of a colour and the contrast ratio of two (WCAG 2).
double Luminance(const QColor& colour) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
           0.0722 * channel(colour.blue());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The focused command buttons of the skin wear a ring that stands out from the button's own
// colours (every stop of its background) by at least 3:1: the plain buttons and the blue
// "Start Mixing".
TEST(SkinFocusMark, StandsOutFromTheButtonByThreeToOne) {
    const QString sheet = QString::fromUtf8(ReadAll(BinDir() + QStringLiteral("/x/o.cjs")));
    ASSERT_FALSE(sheet.isEmpty());
    const struct {
        QString button;   // the button's rule
        QString focused;  // its focused rule
    } buttons[] = {
        {QStringLiteral("#Form1 > QPushButton"), QStringLiteral("#Form1 > QPushButton:focus")},
        {QStringLiteral("#Form1 > QGroupBox > QPushButton"),
         QStringLiteral("#Form1 > QGroupBox > QPushButton:focus")},
        {QStringLiteral("#Form1 > QPushButton[text=\"Start Mixing\"]"),
         QStringLiteral("#Form1 > QPushButton[text=\"Start Mixing\"]:focus")},
    };
    for (const auto& button : buttons) {
        const std::vector<QColor> ring =
            DeclaredColours(RuleBody(sheet, button.focused), QStringLiteral("border"));
        const std::vector<QColor> face =
            DeclaredColours(RuleBody(sheet, button.button), QStringLiteral("background-color"));
        ASSERT_EQ(ring.size(), 1u) << button.focused.toStdString();
        ASSERT_FALSE(face.empty()) << button.button.toStdString();
        for (const QColor& colour : face) {
            EXPECT_GE(Contrast(ring.front(), colour), 3.0)
                << button.focused.toStdString() << ": " << ring.front().name().toStdString()
                << " on " << colour.name().toStdString();
        }
    }
}

// The focus ring as the skinned main window draws it: on the focused "Start Mixing", its edge
// stands out from its face by at least 3:1.
TEST_F(MainWindowSkin, FocusedStartMixingShowsItsRing) {
    auto window = makeWindow(BinDir());
    window->activateWindow();
    QApplication::processEvents();
    ASSERT_TRUE(window->isActiveWindow());
    window->PushButton2->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(window->PushButton2->hasFocus());
    const QImage button = window->PushButton2->grab().toImage();
    const int middle = button.height() / 2;
    const QColor edge = button.pixelColor(1, middle);
    const QColor face = button.pixelColor(8, middle);
    EXPECT_GE(Contrast(edge, face), 3.0)
        << edge.name().toStdString() << " on " << face.name().toStdString();
}

}  // namespace
}  // namespace tessaloom

int main(int argc, char** argv) {
    // The windows are made without a display, and keep what they store away from the user's own
    // settings.
    return tessaloom::testing::RunGoogleTests<QApplication>(argc, argv);
}
