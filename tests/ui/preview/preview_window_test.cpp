// The preview window on the offscreen platform: the lanes hold the files and the engine's own
// mix, the drawn shapes are where the signals put them, the window is one per program and
// remembers its place, and a new pair replaces the work for the old one.
#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "app/settings.h"
#include "engine/merge_wave.h"
#include "preview_test_support.h"

using namespace tessaloom;
using namespace tessaloom::testing;
using tessaloom::ui::PreviewLane;
using tessaloom::ui::PreviewWindow;

namespace {

QString PreviewCacheFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/preview");
}

QImage LaneImage(PreviewWindow* window, PreviewLane lane) {
    return window->laneView(lane)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class PreviewWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { QVERIFY(ClosePreview()); }

    void mixLaneIsWhatTheEngineWrites() {
        QTemporaryDir folder;
        // Unequal lengths, so that the shorter file's end is mixed too.
        const QString first =
            WriteWav(folder, QStringLiteral("a.wav"), CanonicalWav(Ramp(9000, 1), 2, 22050));
        const QString second =
            WriteWav(folder, QStringLiteral("b.wav"), CanonicalWav(Ramp(5001, 2), 2, 22050));
        PreviewWindow* window = PreviewOf(first, second);
        QVERIFY(window);
        const std::string merged = LocalPath(folder.filePath(QStringLiteral("merged.wav")));
        QVERIFY(MergeWave(LocalPath(first), LocalPath(second), merged).written);
        const QByteArray engine = FileBytes(FromLocalPath(merged));
        QVERIFY(!engine.isEmpty());
        QCOMPARE(LaneBytes(window->content(PreviewLane::Mix)), engine);
        QCOMPARE(LaneBytes(window->content(PreviewLane::First)), FileBytes(first));
        QCOMPARE(LaneBytes(window->content(PreviewLane::Second)), FileBytes(second));
        // The waveform drawn is the one of those bytes.
        const Waveform fromEngine = ComputeWaveform(*MixSource::Open(merged), 1 << 16);
        const Waveform& shown = *window->content(PreviewLane::Mix).wave;
        QCOMPARE(shown.columns.low, fromEngine.columns.low);
        QCOMPARE(shown.columns.high, fromEngine.columns.high);
        // Nothing of the mix stays in the cache folder once the lane holds it.
        QCOMPARE(QDir(PreviewCacheFolder()).entryList(QDir::Files), QStringList());
    }

    void lanesShowTheShapesOfTheirSignals() {
        QTemporaryDir folder;
        // Twenty seconds of a half-scale sine (each pixel column holds more than a period) and
        // ten seconds of it: the second lane is silent after its middle.
        const QString first = WriteWav(folder, QStringLiteral("long.wav"),
                                       CanonicalWav(SineSamples(160000, 16384), 1, 8000));
        const QString second = WriteWav(folder, QStringLiteral("short.wav"),
                                        CanonicalWav(SineSamples(80000, 16384), 1, 8000));
        PreviewWindow* window = PreviewOf(first, second);
        QVERIFY(window);
        window->resize(900, 600);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        const QImage firstLane = LaneImage(window, PreviewLane::First);
        const int middle = firstLane.height() / 2;
        const double half = firstLane.height() / 2.0 - 3;
        const int width = firstLane.width();
        for (int x = 10; x < width - 10; x += 37) {
            const ColumnSpan span = SpanOf(firstLane, x, ui::LaneColor(PreviewLane::First));
            QVERIFY2(span.any(), qPrintable(QStringLiteral("column %1").arg(x)));
            // The sine's envelope: half of the lane's half height above and below the middle.
            QVERIFY2(std::abs(span.top - (middle - half / 2)) <= 2 &&
                         std::abs(span.bottom - (middle + half / 2)) <= 2,
                     qPrintable(QStringLiteral("column %1: %2 to %3, middle %4, half %5")
                                    .arg(x)
                                    .arg(span.top)
                                    .arg(span.bottom)
                                    .arg(middle)
                                    .arg(half)));
        }
        const QImage secondLane = LaneImage(window, PreviewLane::Second);
        const QColor green = ui::LaneColor(PreviewLane::Second);
        for (int x = 10; x < width - 10; x += 13) {
            const bool drawn = SpanOf(secondLane, x, green).any();
            if (x < width / 2 - 3) {
                QVERIFY2(drawn, qPrintable(QStringLiteral("column %1 before the end").arg(x)));
            } else if (x > width / 2 + 3) {
                QVERIFY2(!drawn, qPrintable(QStringLiteral("column %1 after the end").arg(x)));
            }
        }
        // Nothing reaches full scale: no red anywhere, and the peak is the sine's.
        for (PreviewLane lane : {PreviewLane::First, PreviewLane::Second, PreviewLane::Mix}) {
            QCOMPARE(CountPixels(LaneImage(window, lane), ui::preview_colors::kFullScale), 0);
        }
        QCOMPARE(window->peakLabel()->text(), QStringLiteral("Peak -6.0 dBFS"));
    }

    void clippingPairIsMarkedAtFullScale() {
        QTemporaryDir folder;
        // Both at the lowest code: halved and summed, the mix holds -32768 again.
        std::vector<std::int16_t> square;
        for (int i = 0; i < 8000; ++i) {
            square.push_back(static_cast<std::int16_t>((i / 400) % 2 ? -32768 : 1000));
        }
        const QString first =
            WriteWav(folder, QStringLiteral("a.wav"), CanonicalWav(square, 1, 8000));
        const QString second =
            WriteWav(folder, QStringLiteral("b.wav"), CanonicalWav(square, 1, 8000));
        PreviewWindow* window = PreviewOf(first, second);
        QVERIFY(window);
        window->resize(900, 600);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const Waveform& mix = *window->content(PreviewLane::Mix).wave;
        QVERIFY(mix.reachesFullScale);
        const QImage lane = LaneImage(window, PreviewLane::Mix);
        const QColor red = ui::preview_colors::kFullScale;
        QVERIFY(CountPixels(lane, red) > 0);
        // The marks sit on both edges of the lane where the mix reaches full scale.
        int marked = 0;
        for (int x = 0; x < lane.width(); ++x) {
            if (lane.pixelColor(x, 3) == red) {
                ++marked;
                QCOMPARE(lane.pixelColor(x, lane.height() - 4), red);
            }
        }
        QVERIFY(marked > lane.width() / 4);
        QVERIFY(window->peakLabel()->text().contains(QStringLiteral("reaches full scale")));
    }

    void missingAndEmptyNamesAreSaidInTheirLanes() {
        QTemporaryDir folder;
        const QString missing = folder.filePath(QStringLiteral("gone.wav"));
        PreviewWindow* window = PreviewOf(QString(), missing);
        QVERIFY(window);
        QCOMPARE(window->content(PreviewLane::First).message, QStringLiteral("No file chosen."));
        QVERIFY(window->content(PreviewLane::Second).message.contains(missing));
        QCOMPARE(window->content(PreviewLane::Mix).message,
                 QStringLiteral("The mix needs two files that can be read."));
        QVERIFY(!window->content(PreviewLane::Mix).source);
        // Asked to play, it says there is nothing to play instead of failing.
        QTest::keyClick(window, Qt::Key_3);
        QVERIFY(!window->noteLabel()->text().isEmpty());
        QCOMPARE(window->player().state(), ui::LanePlayer::State::Stopped);
    }

    void oneWindowThatRemembersItsPlace() {
        QTemporaryDir folder;
        const QString file = WriteWav(folder, QStringLiteral("a.wav"),
                                      CanonicalWav(SineSamples(800, 1000), 1, 8000));
        PreviewWindow* window = PreviewOf(file, file);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(!window->isModal());
        QCOMPARE(window->windowTitle(), QStringLiteral("Preview Mix"));
        ui::ShowPreview(nullptr, file, file);
        QCOMPARE(ui::CurrentPreviewWindow(), window);
        window->setGeometry(QRect(40, 50, 640, 480));
        const QRect place = window->geometry();
        QVERIFY(ClosePreview());
        QCOMPARE(GetSetting(QString::fromLatin1(setting_keys::kPreviewLeft)),
                 QString::number(place.x()));
        QCOMPARE(GetSetting(QString::fromLatin1(setting_keys::kPreviewTop)),
                 QString::number(place.y()));
        QCOMPARE(GetSetting(QString::fromLatin1(setting_keys::kPreviewWidth)),
                 QStringLiteral("640"));
        QCOMPARE(GetSetting(QString::fromLatin1(setting_keys::kPreviewHeight)),
                 QStringLiteral("480"));
        // The stored place lies in the configuration folder's store, under the section.
        QSettings store(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quillmere.conf"),
                        QSettings::IniFormat);
        QCOMPARE(store.value(QStringLiteral("Tessaloom Software/PreviewWidth")).toString(),
                 QStringLiteral("640"));
        // A new window comes back there.
        PreviewWindow* again = PreviewOf(file, file);
        QVERIFY(again);
        QCOMPARE(again->geometry(), place);
        // A place off every screen is not used.
        QVERIFY(ClosePreview());
        SaveSetting(QString::fromLatin1(setting_keys::kPreviewLeft), QStringLiteral("-90000"));
        PreviewWindow* third = PreviewOf(file, file);
        QVERIFY(third);
        QVERIFY(third->geometry().x() > -90000);
    }

    // The window opens whole on the screen: a place kept from a taller screen, and a first
    // opening over a window low on the screen, are brought onto it.
    void opensWholeOnTheScreen() {
        QTemporaryDir folder;
        const QString file = WriteWav(folder, QStringLiteral("a.wav"),
                                      CanonicalWav(SineSamples(800, 1000), 1, 8000));
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        // A place kept on a 1280 x 1600 screen, for this smaller one.
        SaveSetting(QString::fromLatin1(setting_keys::kPreviewLeft), QStringLiteral("100"));
        SaveSetting(QString::fromLatin1(setting_keys::kPreviewTop),
                    QString::number(room.bottom() - 80));
        SaveSetting(QString::fromLatin1(setting_keys::kPreviewWidth),
                    QString::number(room.width() + 300));
        SaveSetting(QString::fromLatin1(setting_keys::kPreviewHeight),
                    QString::number(room.height() + 520));
        PreviewWindow* window = PreviewOf(file, file);
        QVERIFY(window);
        QVERIFY2(room.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())));
        QVERIFY(ClosePreview());
        // Nothing kept, opened over a window at the bottom of the screen.
        for (const char* key : {setting_keys::kPreviewLeft, setting_keys::kPreviewTop,
                                setting_keys::kPreviewWidth, setting_keys::kPreviewHeight}) {
            SaveSetting(QString::fromLatin1(key), QString());
        }
        QWidget low;
        low.setGeometry(room.left() + 20, room.bottom() - 120, 400, 100);
        low.show();
        ui::ShowPreview(&low, file, file);
        window = ui::CurrentPreviewWindow();
        QVERIFY(window);
        QVERIFY(room.contains(window->frameGeometry()));
    }

    // Under a dark palette the lanes are dark and the time axis is drawn in the palette's text
    // colour: the lanes' ground is the palette's Base.
    void lanesFollowThePalette() {
        QTemporaryDir folder;
        const QString file = WriteWav(folder, QStringLiteral("a.wav"),
                                      CanonicalWav(SineSamples(8000, 1000), 1, 8000));
        const QPalette before = QApplication::palette();
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
        dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
        dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
        dark.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
        dark.setColor(QPalette::Mid, QColor(0x60, 0x60, 0x60));
        dark.setColor(QPalette::Midlight, QColor(0x48, 0x48, 0x48));
        QApplication::setPalette(dark);
        PreviewWindow* window = PreviewOf(file, file);
        QVERIFY(window);
        window->resize(900, 600);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QImage lane = LaneImage(window, PreviewLane::First);
        // A corner inside the lane's edge, away from the wave and the centre line.
        QCOMPARE(lane.pixelColor(3, 3), QColor(0x1E, 0x1E, 0x1E));
        QCOMPARE(lane.pixelColor(lane.width() - 4, lane.height() - 4), QColor(0x1E, 0x1E, 0x1E));
        const QImage axis = window->findChild<QWidget*>(QStringLiteral("TimeAxis"))
                                ->grab()
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
        QVERIFY(CountPixels(axis, QColor(0xEE, 0xEE, 0xEE)) > 0);
    }

    void aNewPairReplacesTheWorkForTheOldOne() {
        QTemporaryDir folder;
        // A long pair (about 40 MB each), then at once a short one.
        const QString longFile = WriteWav(folder, QStringLiteral("long.wav"),
                                          CanonicalWav(Ramp(20'000'000, 3), 2, 44100));
        const QString shortFile = WriteWav(folder, QStringLiteral("short.wav"),
                                           CanonicalWav(SineSamples(4000, 2000), 1, 8000));
        ui::ShowPreview(nullptr, longFile, longFile);
        PreviewWindow* window = ui::CurrentPreviewWindow();
        QVERIFY(window);
        QVERIFY(window->loading());
        QCOMPARE(window->progressBar()->isVisible(), true);
        PreviewOf(shortFile, shortFile);
        QCOMPARE(ui::CurrentPreviewWindow(), window);
        QCOMPARE(window->content(PreviewLane::First).path, shortFile);
        QCOMPARE(window->content(PreviewLane::Mix).wave->layout.frames, 4000u);
        QCOMPARE(window->timeline().totalSeconds, 0.5);
        // The same pair again is not read again.
        ui::ShowPreview(nullptr, shortFile, shortFile);
        QVERIFY(!window->loading());
        // Once the window goes, nothing is left in the cache folder.
        QVERIFY(ClosePreview());
        QCOMPARE(QDir(PreviewCacheFolder()).entryList(QDir::Files), QStringList());
    }

    void aFileWrittenAnewIsReadAgain() {
        QTemporaryDir folder;
        const QString first = WriteWav(folder, QStringLiteral("a.wav"),
                                       CanonicalWav(SineSamples(800, 1000), 1, 8000));
        const QString later = folder.filePath(QStringLiteral("b.wav"));
        PreviewWindow* window = PreviewOf(first, later);
        QVERIFY(window);
        QVERIFY(!window->content(PreviewLane::Second).wave);
        // The first file grows, the second appears: both lanes and the mix follow.
        WriteWav(folder, QStringLiteral("a.wav"), CanonicalWav(SineSamples(1600, 1000), 1, 8000));
        WriteWav(folder, QStringLiteral("b.wav"), CanonicalWav(SineSamples(400, 1000), 1, 8000));
        QTRY_VERIFY_WITH_TIMEOUT(!window->loading() && window->content(PreviewLane::Mix).wave,
                                 20000);
        QCOMPARE(window->content(PreviewLane::First).wave->layout.frames, 1600u);
        QCOMPARE(window->content(PreviewLane::Second).wave->layout.frames, 400u);
        QCOMPARE(window->content(PreviewLane::Mix).wave->layout.frames, 1600u);
    }

    void zoomAndScrollMoveTheView() {
        QTemporaryDir folder;
        const QString file = WriteWav(folder, QStringLiteral("a.wav"),
                                      CanonicalWav(SineSamples(80000, 1000), 1, 8000));
        PreviewWindow* window = PreviewOf(file, file);
        QVERIFY(window);
        QCOMPARE(window->timeline().span(), 10.0);
        QVERIFY(!window->scrollBar()->isEnabled());
        window->zoom(4, 5.0);
        QCOMPARE(window->timeline().span(), 2.5);
        QCOMPARE(window->timeline().startSeconds, 3.75);
        QVERIFY(window->scrollBar()->isEnabled());
        window->scrollBar()->setValue(window->scrollBar()->maximum());
        QCOMPARE(window->timeline().startSeconds, 7.5);
        window->showWhole();
        QCOMPARE(window->timeline().span(), 10.0);
        // A click on a lane moves the playhead there.
        ui::LaneView* lane = window->laneView(PreviewLane::First);
        QTest::mouseClick(lane, Qt::LeftButton, {}, QPoint(lane->width() / 2, 10));
        QVERIFY(std::abs(window->timeline().playheadSeconds - 5.0) < 0.05);
    }
};

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid() || !QDir(home.path()).mkpath(QStringLiteral("config"))) {
        qCritical("Cannot make a temporary home folder");
        return 1;
    }
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    // No audio server: this suite looks at the lanes; tests/ui/preview/playback_test.cpp plays
    // them.
    qputenv("PULSE_SERVER", (home.path() + QStringLiteral("/no-such-server")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    PreviewWindowTest tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "preview_window_test.moc"
