// Playback of the preview's lanes through a real audio server: a PulseAudio daemon of its own
// with a null sink, started here. What the sink consumed must be the lane's samples, byte for
// byte. Where no server can be started the suite is skipped (exit 77) with the reason.
#include <QApplication>
#include <QAudioDevice>
#include <QFileInfo>
#include <QLabel>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "engine/merge_wave.h"
#include "engine/sample_codec.h"
#include "engine/waveform.h"
#include "preview_test_support.h"
#include "ui/preview/lane_player.h"

using namespace tessaloom;
using namespace tessaloom::testing;
using tessaloom::ui::LanePlayer;
using tessaloom::ui::PreviewLane;
using tessaloom::ui::PreviewWindow;

namespace {

// The sample bytes of a canonical file (after its 44-byte header).
QByteArray DataBytes(const QByteArray& file) {
    // A file shorter than the 44-byte header gives an empty array, so a truncated file can never
    // compare equal to a non-empty delivery.
    return file.mid(44);
}

// Polls while processing events for up to 30 s and returns false on timeout, so callers wrap it in
// QVERIFY rather than waiting forever on a stuck player.
bool WaitUntilStopped(PreviewWindow* window) {
    return QTest::qWaitFor([&] { return window->player().state() == LanePlayer::State::Stopped; },
                           30000);
}

}  // namespace

class PlaybackTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before every test function: with no default output, the test fails here with this
    // message rather than later inside playback.
    void init() {
        QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(),
                 "the test's audio server offers no output");
    }
    // Runs after every test, so the next one starts without the previous window; ClosePreview
    // waits up to 10 s for it to go.
    void cleanup() { QVERIFY(ClosePreview()); }

    // Each of the three lanes is played once, whole, and what the player delivered is compared
    // with the data chunk of its file; the Mix lane's reference is the file MergeWave writes for
    // the same pair.
    void eachLanePlaysExactlyItsSamples() {
        QTemporaryDir folder;
        // A fifth and a tenth of a second of stereo noise at 44.1 kHz.
        const QString first =
            WriteWav(folder, QStringLiteral("a.wav"), CanonicalWav(Ramp(2 * 8820, 5), 2, 44100));
        const QString second =
            WriteWav(folder, QStringLiteral("b.wav"), CanonicalWav(Ramp(2 * 4410, 6), 2, 44100));
        const QString merged = folder.filePath(QStringLiteral("merged.wav"));
        // The merged file is written here only as the reference for the Mix lane, so writing must
        // succeed.
        QVERIFY(MergeWave(LocalPath(first), LocalPath(second), LocalPath(merged)).written);
        PreviewWindow* window = PreviewOf(first, second);
        QVERIFY(window);
        // An empty note means both files and the mix were read without a message.
        QVERIFY2(window->noteLabel()->text().isEmpty(), qPrintable(window->noteLabel()->text()));
        // Makes the player keep what it delivered, which lastCopy returns for the byte comparison
        // after each lane.
        window->player().setKeepCopies(true);
        // Pairs each lane with the file whose data bytes it must deliver.
        const struct {
            PreviewLane lane;
            QString file;
        } lanes[] = {
            {PreviewLane::First, first}, {PreviewLane::Second, second}, {PreviewLane::Mix, merged}};
        for (const auto& [lane, file] : lanes) {
            // The test's own audio server may drop a stream on a busy machine; the window then
            // says so (tested below), and the lane is played again, at most twice more.
            for (int attempt = 0;; ++attempt) {
                // Every play, retries included, starts at the first sample, because the checks
                // below expect the whole data chunk.
                window->setPlayhead(0);
                window->playLane(lane);
                QVERIFY2(window->noteLabel()->text().isEmpty(),
                         qPrintable(window->noteLabel()->text()));
                QCOMPARE(window->player().state(), LanePlayer::State::Playing);
                // lane() reports the lane as an int: First is 0, Second 1 and Mix 2, as the key
                // test below also shows.
                QCOMPARE(window->player().lane(), static_cast<int>(lane));
                QVERIFY(WaitUntilStopped(window));
                const QString note = window->noteLabel()->text();
                // Attempts 0 and 1 may retry on a dropped stream; on attempt 2 the same note falls
                // through to the check below and fails, so a lane plays at most three times.
                if (note.startsWith(QStringLiteral("Playing stopped: the audio output reported")) &&
                    attempt < 2) {
                    qWarning("%s: played again", qPrintable(note));
                    continue;
                }
                // Any other note, or a third dropped stream, fails the test with the note's text.
                QVERIFY2(note.isEmpty(), qPrintable(note));
                break;
            }
            const QByteArray expected = DataBytes(FileBytes(file));
            // The counts are compared first, so a short or long delivery shows up as a size
            // mismatch before the byte comparison.
            QCOMPARE(window->player().lastDeliveredBytes(), expected.size());
            QVERIFY(window->player().lastCopy() == expected);
        }
    }

    // Samples the sink cannot take as stored are handed over as the engine decodes them, as
    // 32-bit floats; the rest as stored.
    void feedHandsOverWhatTheEngineDecodes() {
        QTemporaryDir folder;
        // Each case gives the format chunk and data bytes of a one-off file, and the sample format
        // the sink must be given for it.
        const struct {
            const char* name;
            Bytes format;
            Bytes samples;
            QAudioFormat::SampleFormat sinkFormat;
        } cases[] = {
            {"a-law",
             FormatBody(6, 1, 8000, 8),
             {0xD5, 0x2A, 0xAA, 0x55, 0x00},
             QAudioFormat::Float},
            {"u-law", FormatBody(7, 2, 8000, 8), {0xFF, 0xFE, 0x80, 0x00}, QAudioFormat::Float},
            {"64-bit float",
             FormatBody(3, 1, 8000, 64),
             {0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0, 0, 0, 0, 0, 0, 0xD0, 0xBF},
             QAudioFormat::Float},
            {"16-bit", FormatBody(1, 1, 8000, 16), {0x01, 0x80, 0xFF, 0x7F}, QAudioFormat::Int16},
        };
        // Each file holds only a fmt chunk and a data chunk, built with WavBuilder.
        for (const auto& c : cases) {
            const QString path =
                WriteWav(folder, QString::fromLatin1(c.name) + ".wav",
                         WavBuilder().chunk("fmt ", c.format).data(c.samples).bytes());
            const MixSourcePtr source = MixSource::Open(LocalPath(path));
            const SoundLayout layout = LayoutOf(*source);
            // PlaybackFormat picks the sink's sample format from the file's layout; this is
            // checked before any bytes are read.
            QCOMPARE(ui::PlaybackFormat(layout).sampleFormat(), c.sinkFormat);
            ui::SampleFeed feed(source, layout, 0);
            QVERIFY(feed.open(QIODevice::ReadOnly));
            // The feed is read to its end, so played holds every sample the file stores.
            const QByteArray played = feed.readAll();
            QByteArray expected;
            // The loop steps one stored sample at a time; in the a-law case, 8-bit samples give
            // width 1, so five stored bytes become five floats, 20 bytes.
            const int width = BytesPerSample(layout.encoding);
            for (std::size_t at = 0; at < c.samples.size(); at += static_cast<std::size_t>(width)) {
                const auto* stored = reinterpret_cast<const std::byte*>(c.samples.data() + at);
                if (c.sinkFormat == QAudioFormat::Float) {
                    // The decoded value is narrowed to float and appended in host byte order, the
                    // representation the feed must hand over.
                    const auto value = static_cast<float>(DecodeSample(layout.encoding, stored));
                    expected.append(reinterpret_cast<const char*>(&value), sizeof value);
                } else {
                    // For a format the sink takes as stored, the expected bytes are the stored
                    // bytes, unchanged.
                    expected.append(reinterpret_cast<const char*>(stored), width);
                }
            }
            QCOMPARE(played, expected);
        }
    }

    void keysPlayPauseAndStop() {
        QTemporaryDir folder;
        // Ten seconds, so that it still plays while the keys are pressed.
        const QString file = WriteWav(folder, QStringLiteral("a.wav"),
                                      CanonicalWav(SineSamples(80000, 3000), 1, 8000));
        PreviewWindow* window = PreviewOf(file, file);
        QVERIFY(window);
        // Key 2 plays the second lane, and its button turns to Pause while it plays.
        QTest::keyClick(window, Qt::Key_2);
        QCOMPARE(window->player().state(), LanePlayer::State::Playing);
        QCOMPARE(window->player().lane(), 1);
        QCOMPARE(window->playButton(PreviewLane::Second)->text(), QStringLiteral("Pause"));
        // Space toggles between pause and play on the current lane.
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(window->player().state(), LanePlayer::State::Paused);
        QCOMPARE(window->playButton(PreviewLane::Second)->text(), QStringLiteral("Play"));
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(window->player().state(), LanePlayer::State::Playing);
        // Key 3 switches playing to the Mix lane without a stop first.
        QTest::keyClick(window, Qt::Key_3);
        QCOMPARE(window->player().lane(), 2);
        // The playhead follows what is heard.
        QVERIFY(QTest::qWaitFor([&] { return window->timeline().playheadSeconds > 0; }, 10000));
        // Escape stops, and the lanes' Stop buttons are disabled while nothing plays.
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(window->player().state(), LanePlayer::State::Stopped);
        QVERIFY(!window->stopButton(PreviewLane::Mix)->isEnabled());
        // A click on a lane's Play button plays it, Stop stops it.
        QTest::mouseClick(window->playButton(PreviewLane::First), Qt::LeftButton);
        QCOMPARE(window->player().lane(), 0);
        QTest::mouseClick(window->stopButton(PreviewLane::First), Qt::LeftButton);
        QCOMPARE(window->player().state(), LanePlayer::State::Stopped);
    }

    // PlayInPreview returns before the lanes are read, so the state is polled for up to 30 s
    // instead of being checked at once.
    void playInPreviewStartsTheLaneOnceItIsRead() {
        QTemporaryDir folder;
        const QString file = WriteWav(folder, QStringLiteral("a.wav"),
                                      CanonicalWav(SineSamples(4000, 3000), 1, 8000));
        ui::PlayInPreview(nullptr, file, file, PreviewLane::Mix);
        PreviewWindow* window = ui::CurrentPreviewWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitFor(
            [&] { return window->player().state() == LanePlayer::State::Playing; }, 30000));
        QCOMPARE(window->player().lane(), 2);
    }
};

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) {
        qCritical("Cannot make a temporary home folder");
        return 1;
    }
    // The runtime folder is made owner-only, the access the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    QDir(home.path()).mkpath(QStringLiteral("config"));
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // These are set before QApplication exists, so settings, cache and the daemon's runtime files
    // land in the temporary home.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toLocal8Bit());
    // Offscreen unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    // The audio server: a PulseAudio daemon of this test alone, its one sink a null sink, its
    // socket in the temporary folder. (Run as root, as CI does, it only warns.)
    const QString socket = home.filePath(QStringLiteral("runtime/native"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (daemon.isEmpty()) {
        std::printf(
            "SKIP: no pulseaudio program to start an audio server with "
            "(./scripts/install-deps test installs it)\n");
        return 77;
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -n skips the default configuration, --daemonize=no keeps the daemon a child this QProcess
    // can stop, and --exit-idle-time=-1 keeps it from exiting while idle; -L loads the null sink
    // and a unix socket that takes anonymous clients.
    server.start(
        daemon,
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
         QStringLiteral("--log-level=error"), QStringLiteral("-L"),
         QStringLiteral("module-null-sink"), QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket)});
    // Waits up to 15 s for the socket to appear or the daemon to exit; the last check tells those
    // two apart.
    const bool started =
        server.waitForStarted(10000) &&
        QTest::qWaitFor(
            [&] { return QFileInfo::exists(socket) || server.state() == QProcess::NotRunning; },
            15000) &&
        QFileInfo::exists(socket);
    // The daemon is killed and reaped before skipping, so none is left running.
    if (!started) {
        std::printf("SKIP: the audio server (pulseaudio with a null sink) did not start: %s\n",
                    qPrintable(server.errorString()));
        server.kill();
        server.waitForFinished(5000);
        return 77;
    }
    // Points the audio clients at this daemon's socket before the application is made.
    qputenv("PULSE_SERVER", QByteArray("unix:") + socket.toLocal8Bit());
    int status = 0;
    {
        QApplication application(argc, argv);
        PlaybackTest tests;
        status = QTest::qExec(&tests, argc, argv);
    }
    server.terminate();
    // A daemon that ignores termination for 10 s is killed.
    if (!server.waitForFinished(10000)) {
        server.kill();
        server.waitForFinished(5000);
    }
    // The status is qExec's result, so failed tests fail the program.
    return status;
}

#include "playback_test.moc"
