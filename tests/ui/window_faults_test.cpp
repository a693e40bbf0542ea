// Faults of the two windows as people meet them, driven through the real widgets: a batch window
// closed while a command is at work and opened again, a FIFO typed into a file box, the main
// window closed in the middle of a mix, what would change a batch run's inputs while it goes, a
// run stopped, and two listed files of one name.
//
// Dialogs go through the scripted port; settings go to the real store in the temporary
// configuration folder that main() sets up; files are real files; the mix is the real engine.
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/error_report.h"
#include "app/sample_list.h"
#include "app/settings.h"
#include "engine/merge_wave.h"
#include "file_drop_support.h"
#include "file_menu_support.h"
#include "process_limits.h"
#include "ui/batch/form2.h"
#include "ui/common/file_drops.h"
#include "ui/main/form1.h"
#include "window_test_support.h"

using namespace tessaloom;
using namespace tessaloom::testing;
namespace stdfs = std::filesystem;

namespace {

const QString kDone = QStringLiteral("Done.");

void Click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// Runs `action` the next time the window system's events are processed: what a user does while
// a command lets events run.
template <typename F>
void Later(F action) {
    QTimer::singleShot(0, qApp, action);
}

QString Q(const stdfs::path& path) {
    return QString::fromStdString(path.string());
}

// Every entry of a folder, by name.
QStringList Names(const stdfs::path& folder) {
    QStringList names;
    for (const auto& entry : stdfs::directory_iterator(folder)) {
        names << QString::fromStdString(entry.path().filename().string());
    }
    names.sort();
    return names;
}

// The main window on the scripted port, with a program folder holding the samples, and a
// counting mix.
class Bench {
  public:
    Bench() : reports_(port) {
        folder.put(QStringLiteral("Samples/sample1.wav"), CanonicalWav(Ramp(400, 1)));
        folder.put(QStringLiteral("Samples/sample2.wav"), CanonicalWav(Ramp(500, 2)));
        folder.put(QStringLiteral("Samples2/constant.wav"), CanonicalWav(Ramp(300, 3)));
    }
    ~Bench() { form.reset(); }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    Form1& open() {
        MergeFunction mix = [this](const std::string& first, const std::string& second,
                                   const std::string& merged, const MixEvents& events) {
            ++mixes;
            if (duringMix) {
                duringMix(mixes);
            }
            MixEvents told = events;
            if (onProgress) {
                told.progress = [this, inner = events.progress](int percent) {
                    if (inner) {
                        inner(percent);
                    }
                    onProgress(percent);
                };
            }
            lastResult = MergeWave(first, second, merged, told);
            return lastResult;
        };
        form = std::make_unique<Form1>(WindowServices{&port, mix, folder.path()});
        form->show();
        return *form;
    }

    ProgramFolder folder;
    TempFolder files;
    ScriptedPort port;
    std::unique_ptr<Form1> form;
    int mixes = 0;
    MixResult lastResult;
    std::function<void(int)> duringMix;
    // Told every progress value of a mix, after the window was.
    std::function<void(int)> onProgress;

  private:
    ReportsIntoPort reports_;
};

QStringList VisibleWindows() {
    QStringList names;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            names << widget->objectName();
        }
    }
    names.sort();
    return names;
}

// The batch window's commands that let events run while they work.
enum class BusyCommand {
    AddAll,      // Add All walking a folder
    SampleList,  // the sample list being read
};

// Which box holds the special file.
enum class SpecialBox { MainFirst, MainSecond, Batch };

// What the special file is.
enum class SpecialKind {
    Fifo,
    LinkToFifo,
    Device,
    PatternOfAFifo,  // a pattern that matches only a FIFO
};

// What stands in the way of a mix's result.
enum class Obstacle {
    ReadOnlyFile,    // the result would replace a file the user may not write
    ReadOnlyFolder,  // the result's folder takes no new file
    FullDisk,        // the long file's result does not fit
    MissingInput,    // an input is gone: the other is written at half level, with reports
};

// The batch window's commands that store what they were given.
enum class StoringCommand {
    AddAll,
    OutputFolder,
    Drop,  // a drop on the list: a file refused (whose message fails too) and a folder
};

}  // namespace

Q_DECLARE_METATYPE(BusyCommand)
Q_DECLARE_METATYPE(SpecialBox)
Q_DECLARE_METATYPE(SpecialKind)
Q_DECLARE_METATYPE(StoringCommand)
Q_DECLARE_METATYPE(Obstacle)

class WindowFaultsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { ClearStore(); }

    void reopeningBatchWindowClosedWhileBusy_data();
    void reopeningBatchWindowClosedWhileBusy();
    void specialFileInFileBox_data();
    void specialFileInFileBox();
    void closingMainWindowDuringMixEndsProgram();
    void closingMainWindowEndsProgram_data();
    void closingMainWindowEndsProgram();
    void runInputsStayAsTheRunFoundThem();
    void batchWindowAnswersDuringAFile();
    void doneReportsAResult_data();
    void doneReportsAResult();
    void stoppingARun_data();
    void stoppingARun();
    void rowsWritingOneResult_data();
    void rowsWritingOneResult();
    void reportsNameHandlerAndStep_data();
    void reportsNameHandlerAndStep();
    void addAllTakesAnyCaseAndAnyScriptInNameOrder();
    void fileBoxPatternMatchesAnyCase();
};

void WindowFaultsTest::reopeningBatchWindowClosedWhileBusy_data() {
    QTest::addColumn<BusyCommand>("command");
    QTest::newRow("Add All walking a folder") << BusyCommand::AddAll;
    QTest::newRow("sample list being read") << BusyCommand::SampleList;
}

// Closing the batch window while a command lets events run, then switching to it again at once:
// a new batch window opens with its own start-up, the closed one goes when its command has
// stopped, and exactly one window of the program is visible all along.
void WindowFaultsTest::reopeningBatchWindowClosedWhileBusy() {
    QFETCH(BusyCommand, command);
    Bench bench;
    Form1& form = bench.open();
    Store(QStringLiteral("Form2Text2"), QStringLiteral("/remembered/"));
    Store(QStringLiteral("Snapshot"),
          ScrambleText(bench.folder.file(QStringLiteral("Samples/sample1.wav")),
                       QString::fromLatin1(kSampleListKey)));
    const stdfs::path tree = bench.files.path() / "tree";
    stdfs::create_directories(tree / "sub");
    bench.files.write("tree/sub/one.wav", CanonicalWav(Ramp(100, 4)));

    Click(form.PushButton7);
    QPointer<Form2> first = form.batchWindow();
    QVERIFY(first);
    first->Text1->setText(QStringLiteral("typed before closing"));
    QPointer<Form2> second;
    Later([&] {
        // The close waits for the command to stop (close() answers false), but the window goes
        // at once from the screen.
        first->close();
        QCOMPARE(VisibleWindows(), QStringList{QStringLiteral("Form1")});
        Click(form.PushButton7);
        second = form.batchWindow();
        QCOMPARE(VisibleWindows(), QStringList{QStringLiteral("Form2")});
    });
    if (command == BusyCommand::AddAll) {
        bench.port.inputAnswers.push_back(QStringLiteral("wav"));
        bench.port.folderAnswers.push_back(Q(tree));
        Click(first->PushButton4);
    } else {
        Click(first->PushButton5);
    }

    QVERIFY(second);
    QVERIFY(second != first);
    QCOMPARE(VisibleWindows(), QStringList{QStringLiteral("Form2")});
    QVERIFY(second->isVisible());
    QVERIFY(!form.isVisible());
    // The new window ran its own start-up.
    QCOMPARE(second->Text1->text(), QString());
    QCOMPARE(second->ListView1->rowCount(), 0);
    QCOMPARE(second->Text2->text(), QStringLiteral("/remembered/"));
    QCOMPARE(second->ListView1->columnCount(), 1);
    // The closed one goes when its command has stopped; the new one stays.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QVERIFY(second);
    QCOMPARE(VisibleWindows(), QStringList{QStringLiteral("Form2")});
    // The closed window asked nothing more once it was closed.
    QCOMPARE(bench.port.messages.size(), std::size_t{0});
    QVERIFY2(bench.port.unexpected.isEmpty(), qPrintable(bench.port.unexpected.join(u',')));

    // Closing the new one brings the main window back.
    QVERIFY(second->close());
    QTRY_VERIFY(second.isNull());
    QCOMPARE(VisibleWindows(), QStringList{QStringLiteral("Form1")});
}

void WindowFaultsTest::specialFileInFileBox_data() {
    QTest::addColumn<SpecialBox>("box");
    QTest::addColumn<SpecialKind>("kind");
    QTest::addColumn<QString>("expected");
    const QString first = QStringLiteral("First wave file not found.");
    const QString second = QStringLiteral("Second wave file not found.");
    const QString noMix = QStringLiteral("No file to mix with.");
    QTest::newRow("FIFO as first file") << SpecialBox::MainFirst << SpecialKind::Fifo << first;
    QTest::newRow("FIFO as second file") << SpecialBox::MainSecond << SpecialKind::Fifo << second;
    QTest::newRow("link to a FIFO as first file")
        << SpecialBox::MainFirst << SpecialKind::LinkToFifo << first;
    QTest::newRow("device as second file")
        << SpecialBox::MainSecond << SpecialKind::Device << second;
    QTest::newRow("pattern matching only a FIFO")
        << SpecialBox::MainFirst << SpecialKind::PatternOfAFifo << first;
    QTest::newRow("FIFO as the file to mix with")
        << SpecialBox::Batch << SpecialKind::Fifo << noMix;
}

// A FIFO (or a device) is not a file the user means: the checks say so at once, and nothing ever
// opens it (an open for reading would wait for a writer for ever).
void WindowFaultsTest::specialFileInFileBox() {
    QFETCH(SpecialBox, box);
    QFETCH(SpecialKind, kind);
    QFETCH(QString, expected);
    Bench bench;
    const stdfs::path fifo = bench.files.path() / "pipe.wav";
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    const stdfs::path link = bench.files.path() / "link.wav";
    stdfs::create_symlink(fifo, link);
    QString special;
    switch (kind) {
        case SpecialKind::Fifo:
            special = Q(fifo);
            break;
        case SpecialKind::LinkToFifo:
            special = Q(link);
            break;
        case SpecialKind::Device:
            special = QStringLiteral("/dev/zero");
            break;
        case SpecialKind::PatternOfAFifo:
            special = Q(bench.files.path() / "pipe*");
            break;
    }
    const QString wave = Q(bench.files.write("real.wav", CanonicalWav(Ramp(300, 5))));
    Form1& form = bench.open();

    if (box == SpecialBox::Batch) {
        Click(form.PushButton7);
        Form2* batch = form.batchWindow();
        QVERIFY(batch);
        batch->ListView1->appendRow(wave);
        batch->Text2->setText(Q(bench.files.path()));
        batch->Text1->setText(special);
        Click(batch->PushButton7);
    } else {
        form.Text1->setText(box == SpecialBox::MainFirst ? special : wave);
        form.Text2->setText(box == SpecialBox::MainSecond ? special : wave);
        Click(form.PushButton2);
    }

    QCOMPARE(Messages(bench.port), QStringList{expected});
    QCOMPARE(bench.mixes, 0);
    QCOMPARE(DialogCount(bench.port, QStringLiteral("save")), 0);
    QVERIFY(Reports(bench.port).empty());
}

// Closing the main window while it mixes ends the program: the mix is abandoned, nothing
// half-written is left, no "Done." is shown.
void WindowFaultsTest::closingMainWindowDuringMixEndsProgram() {
    Bench bench;
    const std::string first = bench.files.write("first.wav", CanonicalWav(Ramp(3000, 6)));
    const std::string second = bench.files.write("second.wav", CanonicalWav(Ramp(2000, 7)));
    stdfs::create_directory(bench.files.path() / "out");
    const stdfs::path output = bench.files.path() / "out" / "mixed.wav";
    Form1& form = bench.open();
    form.Text1->setText(QString::fromStdString(first));
    form.Text2->setText(QString::fromStdString(second));
    bench.port.saveAnswers.push_back(Q(output));
    Click(form.PushButton7);  // the batch window is open too, hidden behind nothing
    QPointer<Form2> batch = form.batchWindow();
    QVERIFY(batch);
    QVERIFY(batch->close());
    QTRY_VERIFY(batch.isNull());
    // The user closes the window through its frame while the mix runs.
    bench.duringMix = [&](int) {
        QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection);
    };

    // The program's own event loop: it must end by itself.
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        QCoreApplication::exit(1);
    });
    guard.start(120000);  // only reached when the program would run on with no window
    Later([&] { Click(form.PushButton2); });
    const int status = QApplication::exec();
    guard.stop();

    QVERIFY2(!guardFired, "the program kept running after its main window was closed");
    QCOMPARE(status, 0);
    QCOMPARE(bench.mixes, 1);
    QVERIFY(bench.lastResult.stopped);
    QVERIFY(!bench.lastResult.written);
    QVERIFY(!form.isVisible());
    QVERIFY(!Messages(bench.port).contains(kDone));
    QVERIFY(Reports(bench.port).empty());
    QCOMPARE(Names(bench.files.path() / "out"), QStringList());
}

void WindowFaultsTest::closingMainWindowEndsProgram_data() {
    QTest::addColumn<bool>("batchClosedWhileBusy");
    QTest::newRow("batch window never opened") << false;
    QTest::newRow("a batch window still finishing a walk") << true;
}

// Closing the main window ends the program's event loop, also while a closed batch window still
// finishes its folder walk.
void WindowFaultsTest::closingMainWindowEndsProgram() {
    QFETCH(bool, batchClosedWhileBusy);
    Bench bench;
    Form1& form = bench.open();
    const stdfs::path tree = bench.files.path() / "tree";
    stdfs::create_directories(tree / "a" / "b");
    QPointer<Form2> batch;
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        QCoreApplication::exit(1);
    });
    guard.start(120000);  // only reached when the program would run on with no window
    Later([&] {
        if (batchClosedWhileBusy) {
            Click(form.PushButton7);
            batch = form.batchWindow();
            bench.port.inputAnswers.push_back(QStringLiteral("wav"));
            bench.port.folderAnswers.push_back(Q(tree));
            Later([&] {
                batch->close();
                form.close();
            });
            Click(batch->PushButton4);
        } else {
            form.close();
        }
    });
    const int status = QApplication::exec();
    guard.stop();

    QVERIFY2(!guardFired, "the program kept running after its main window was closed");
    QCOMPARE(status, 0);
    QCOMPARE(VisibleWindows(), QStringList());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(batch.isNull());
    QVERIFY(bench.port.messages.empty());
}

// The batch window's rows with the file to mix with and an output folder, opened from the main
// window of `bench`; returns the window and the rows.
static std::pair<Form2*, QStringList> BatchOfThree(Bench& bench) {
    Form1& form = bench.open();
    Click(form.PushButton7);
    Form2* batch = form.batchWindow();
    QStringList rows;
    int seed = 8;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        rows << QString::fromStdString(bench.files.write(name, CanonicalWav(Ramp(200, seed++))));
        batch->ListView1->appendRow(rows.back());
    }
    stdfs::create_directories(bench.files.path() / "out");
    batch->Text1->setText(
        QString::fromStdString(bench.files.write("mix.wav", CanonicalWav(Ramp(250, 9)))));
    batch->Text2->setText(Q(bench.files.path() / "out"));
    return {batch, rows};
}

// The results of `rows` in the output folder are what the engine makes of each row with the file
// to mix with (no row mixed with an emptied or changed file to mix with: no half-level copy).
static void CheckResults(Bench& bench, const QString& mixWith, const QStringList& rows) {
    const stdfs::path reference = bench.files.path() / "reference";
    stdfs::create_directories(reference);
    for (const QString& row : rows) {
        const std::string name = stdfs::path(row.toStdString()).filename().string();
        QVERIFY(MergeWave(mixWith.toStdString(), row.toStdString(), (reference / name).string())
                    .written);
        QVERIFY2(ReadAll((bench.files.path() / "out" / name).string()) ==
                     ReadAll((reference / name).string()),
                 name.c_str());
    }
}

// While a batch run goes, what would change its list, its file to mix with or its output folder
// is disabled: Clear Files, the add commands, the sample list, the "..." buttons, typing in the
// boxes, drops on the list and removing rows change nothing, and every row is mixed as the run
// found it.
void WindowFaultsTest::runInputsStayAsTheRunFoundThem() {
    Bench bench;
    const auto [opened, rows] = BatchOfThree(bench);
    Form2* batch = opened;
    QVERIFY(batch);
    const QString mixWith = batch->Text1->text();
    const QString outFolder = batch->Text2->text();
    const QString extra =
        QString::fromStdString(bench.files.write("extra.wav", CanonicalWav(Ramp(120, 3))));
    const QList<QWidget*> inputs{batch->PushButton2, batch->PushButton3, batch->PushButton4,
                                 batch->PushButton5, batch->PushButton6, batch->PushButton7,
                                 batch->PushButton8, batch->Text1,       batch->Text2};
    DragResult dropped;
    bool removeShownEnabled = true;
    bench.duringMix = [&](int mix) {
        for (QWidget* input : inputs) {
            QVERIFY2(!input->isEnabled(), qPrintable(input->objectName()));
        }
        if (mix == 1) {
            // Between the rows, as the run lets events run.
            Later([&] {
                Click(batch->PushButton6);  // Clear Files
                QTest::keyClicks(batch->Text2, QStringLiteral("elsewhere"));
            });
            return;
        }
        if (mix == 2) {
            for (QPushButton* button :
                 {batch->PushButton3, batch->PushButton4, batch->PushButton5, batch->PushButton6,
                  batch->PushButton2, batch->PushButton8, batch->PushButton7}) {
                Click(button);
            }
            QTest::keyClicks(batch->Text1, QStringLiteral("x"));
            dropped = DragAndDrop(batch->ListView1->viewport(), FileUrls({extra}), {}, true);
            batch->ListView1_OLEDragDrop({{extra, DroppedKind::kWaveFile}});
            // Removing rows: Delete on the list, the row menu's entry (shown disabled) and the
            // command itself.
            batch->ListView1->topLevelItem(0)->setSelected(true);
            batch->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(batch));
            batch->ListView1->setFocus();
            QVERIFY(batch->ListView1->hasFocus());
            QTest::keyClick(batch->ListView1, Qt::Key_Delete);
            const QRect first = batch->ListView1->visualItemRect(batch->ListView1->topLevelItem(0));
            QMenu* menu = RightClick(batch->ListView1->viewport(), first.center());
            QVERIFY(menu != nullptr);
            QAction* remove = Entry(menu, QStringLiteral("Remove from list"));
            QVERIFY(remove != nullptr);
            removeShownEnabled = remove->isEnabled();
            Choose(menu, QStringLiteral("Remove from list"));
            menu->close();
            batch->RemoveSelectedRows();
        }
    };
    batch->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(batch));

    Click(batch->PushButton7);

    QCOMPARE(bench.mixes, 3);
    QCOMPARE(dropped.action, Qt::IgnoreAction);
    QCOMPARE(batch->ListView1->rowCount(), 3);
    QCOMPARE(batch->Text1->text(), mixWith);
    QCOMPARE(batch->Text2->text(), outFolder);
    QCOMPARE(Messages(bench.port), QStringList{kDone});
    QVERIFY(Reports(bench.port).empty());
    QVERIFY2(bench.port.unexpected.isEmpty(), qPrintable(bench.port.unexpected.join(u',')));
    QCOMPARE(
        Names(bench.files.path() / "out"),
        (QStringList{QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav")}));
    CheckResults(bench, mixWith, rows);
    // Once the run has ended, all of it works again.
    for (QWidget* input : inputs) {
        QVERIFY2(input->isEnabled(), qPrintable(input->objectName()));
    }
    QVERIFY(!removeShownEnabled);
    batch->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(batch));
    batch->ListView1->setFocus();
    QTest::keyClick(batch->ListView1, Qt::Key_Delete);  // the first row is still selected
    QCOMPARE(batch->ListView1->rowCount(), 2);
    QCOMPARE(batch->ListView1->rowText(1), rows[1]);
    Click(batch->PushButton6);
    QCOMPARE(batch->ListView1->rowCount(), 0);
}

// The batch window answers while a long file is mixed: an event posted to it at a progress value
// is delivered while that file is still being mixed, a few percent later at most (the engine
// asks between its buffers), not when the file has ended.
void WindowFaultsTest::batchWindowAnswersDuringAFile() {
    Bench bench;
    Form1& form = bench.open();
    Click(form.PushButton7);
    Form2* batch = form.batchWindow();
    QVERIFY(batch);
    // 40 MB of samples: well over a hundred of the engine's buffers.
    batch->ListView1->appendRow(
        QString::fromStdString(bench.files.write("long.wav", CanonicalWav(Ramp(20'000'000, 4)))));
    batch->Text1->setText(
        QString::fromStdString(bench.files.write("mix.wav", CanonicalWav(Ramp(3000, 5)))));
    stdfs::create_directories(bench.files.path() / "out");
    batch->Text2->setText(Q(bench.files.path() / "out"));

    int current = -1;  // the last progress value of the mix
    bool mixing = false;
    std::map<int, int> deliveredAt;  // value posted at -> value when delivered, while mixing
    QElapsedTimer clock;
    qint64 lastAnswer = 0;
    qint64 longestGap = 0;
    bench.duringMix = [&](int) {
        mixing = true;
        clock.start();
    };
    bench.onProgress = [&](int percent) {
        current = percent;
        QMetaObject::invokeMethod(
            batch,
            [&, percent] {
                if (mixing) {
                    deliveredAt[percent] = current;
                    longestGap = std::max(longestGap, clock.elapsed() - lastAnswer);
                    lastAnswer = clock.elapsed();
                }
            },
            Qt::QueuedConnection);
        if (percent == 100) {
            mixing = false;
        }
    };

    Click(batch->PushButton7);

    QVERIFY(bench.lastResult.written);
    QCOMPARE(current, 100);
    for (int posted = 0; posted <= 90; ++posted) {
        const auto delivered = deliveredAt.find(posted);
        QVERIFY2(
            delivered != deliveredAt.end(),
            qPrintable(
                QStringLiteral("the event posted at %1% waited for the file's end").arg(posted)));
        QVERIFY2(delivered->second <= posted + 5,
                 qPrintable(QStringLiteral("the event posted at %1% was delivered at %2%")
                                .arg(posted)
                                .arg(delivered->second)));
    }
    qInfo("Longest wait for the batch window's events during a 40 MB file: %lld ms",
          static_cast<long long>(longestGap));
    QCOMPARE(Messages(bench.port), QStringList{kDone});
}

void WindowFaultsTest::doneReportsAResult_data() {
    QTest::addColumn<bool>("batch");
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<QStringList>("expected");  // the messages other than error reports
    QTest::newRow("main window: a read-only file")
        << false << Obstacle::ReadOnlyFile << QStringList();
    QTest::newRow("main window: a read-only folder")
        << false << Obstacle::ReadOnlyFolder << QStringList();
    QTest::newRow("main window: a full disk") << false << Obstacle::FullDisk << QStringList();
    QTest::newRow("main window: an input gone, the other written at half level")
        << false << Obstacle::MissingInput << QStringList{kDone};
    QTest::newRow("batch: one read-only result")
        << true << Obstacle::ReadOnlyFile
        << QStringList{QStringLiteral("Results written: 2 of 3. Failed: 1.")};
    QTest::newRow("batch: a read-only folder")
        << true << Obstacle::ReadOnlyFolder
        << QStringList{QStringLiteral("Results written: 0 of 3. Failed: 3.")};
    QTest::newRow("batch: a full disk for the long file")
        << true << Obstacle::FullDisk
        << QStringList{QStringLiteral("Results written: 2 of 3. Failed: 1.")};
    QTest::newRow("batch: a row gone, the file to mix with written at half level")
        << true << Obstacle::MissingInput << QStringList{kDone};
}

// "Done." reports a result: the main window shows it only when the mix wrote its result, the
// batch window only when every row's was written (otherwise it says how many were written and
// how many failed); when nothing was written the error reports stand alone.
void WindowFaultsTest::doneReportsAResult() {
    QFETCH(bool, batch);
    QFETCH(Obstacle, obstacle);
    QFETCH(QStringList, expected);
    Bench bench;
    const stdfs::path files = bench.files.path();
    const QString small = Q(bench.files.write("a.wav", CanonicalWav(Ramp(200, 1))));
    const QString large = Q(bench.files.write("b.wav", CanonicalWav(Ramp(100'000, 2))));
    const QString other = Q(bench.files.write("c.wav", CanonicalWav(Ramp(300, 3))));
    const QString mixWith = Q(bench.files.write("mix.wav", CanonicalWav(Ramp(250, 4))));
    const stdfs::path out = files / "out";
    stdfs::create_directories(out);
    const Bytes older(321, 0x33);
    if (obstacle == Obstacle::ReadOnlyFile) {
        bench.files.write("out/b.wav", older);
        stdfs::permissions(out / "b.wav", stdfs::perms(0444));
    }
    if (obstacle == Obstacle::ReadOnlyFolder) {
        stdfs::permissions(files, stdfs::perms(0755));
        stdfs::permissions(out, stdfs::perms(0555));
    }
    std::optional<PermissionsBind> permissions;
    std::optional<FileSizeLimit> fileSize;
    Form1& form = bench.open();
    QPushButton* start = form.PushButton2;
    if (batch) {
        Click(form.PushButton7);
        Form2* window = form.batchWindow();
        QVERIFY(window);
        const QString gone = Q(files / "gone.wav");
        for (const QString& row :
             {small, obstacle == Obstacle::MissingInput ? gone : large, other}) {
            window->ListView1->appendRow(row);
        }
        window->Text1->setText(mixWith);
        window->Text2->setText(Q(out));
        start = window->PushButton7;
    } else {
        form.Text1->setText(small);
        form.Text2->setText(large);
        bench.port.saveAnswers.push_back(Q(out / "b.wav"));
        if (obstacle == Obstacle::MissingInput) {
            // Gone between the window's check and the mix.
            bench.duringMix = [&](int) { stdfs::remove(large.toStdString()); };
        }
    }

    if (obstacle == Obstacle::ReadOnlyFolder) {
        permissions.emplace();
        QVERIFY(permissions->active());
    } else if (obstacle == Obstacle::FullDisk) {
        fileSize.emplace(64 << 10);
        QVERIFY(fileSize->active());
    }
    Click(start);
    permissions.reset();
    fileSize.reset();
    stdfs::permissions(out, stdfs::perms(0755));

    QCOMPARE(Messages(bench.port), expected);
    QVERIFY(!Reports(bench.port).empty());
    QVERIFY(!HasTemporaryFile(out));
    if (obstacle == Obstacle::ReadOnlyFile) {
        QVERIFY(ReadAll((out / "b.wav").string()) == older);
    }
    if (obstacle == Obstacle::MissingInput) {
        QVERIFY(stdfs::is_regular_file(out / (batch ? "gone.wav" : "b.wav")));
    }
}

void WindowFaultsTest::stoppingARun_data() {
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("Esc") << false;
    QTest::newRow("closing the window") << true;
}

// Esc, or closing the window, stops a run after the file being mixed; the run says how many
// results were written. A closed window goes once the run has stopped, and the main window is
// back.
void WindowFaultsTest::stoppingARun() {
    QFETCH(bool, byClosing);
    Bench bench;
    const auto [opened, rows] = BatchOfThree(bench);
    Form2* batch = opened;
    QVERIFY(batch);
    QPointer<Form2> window = batch;
    const QString mixWith = batch->Text1->text();
    batch->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(batch));
    bench.duringMix = [&](int mix) {
        if (mix == 1) {
            if (byClosing) {
                batch->close();
            } else {
                QTest::keyClick(batch->ListView1, Qt::Key_Escape);
            }
        }
    };

    Click(batch->PushButton7);

    QCOMPARE(bench.mixes, 1);
    QCOMPARE(Messages(bench.port),
             QStringList{QStringLiteral("Stopped. Results written: 1 of 3.")});
    QVERIFY(Reports(bench.port).empty());
    QCOMPARE(Names(bench.files.path() / "out"), QStringList{QStringLiteral("a.wav")});
    CheckResults(bench, mixWith, rows.mid(0, 1));
    if (byClosing) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
        QCOMPARE(VisibleWindows(), QStringList{QStringLiteral("Form1")});
    } else {
        QVERIFY(batch->isVisible());
        QVERIFY(batch->PushButton7->isEnabled());
        QCOMPARE(batch->pointer().value(), kPointerDefault);
        QCOMPARE(batch->ProgressBar1->text(), QStringLiteral("Progress Bar"));
        QCOMPARE(batch->ListView1->rowCount(), 3);
    }
}

void WindowFaultsTest::rowsWritingOneResult_data() {
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("refusal");  // empty: the run goes ahead
    QTest::addColumn<int>("mixes");        // a file listed again shares its first row's result
    QTest::newRow("one name in two folders")
        << QStringList{"x/a.wav", "y/b.wav", "z/a.wav"}
        << "Nothing was mixed: rows 1 and 3 would write the same result\r\r{out}/a.wav\r\r"
           "Row 1: {files}/x/a.wav\rRow 3: {files}/z/a.wav\r\rPlease list only one file of each "
           "name."
        << 0;
    QTest::newRow("the same file listed twice")
        << QStringList{"x/a.wav", "y/b.wav", "x/a.wav"} << "" << 2;
    QTest::newRow("the same file spelled two ways")
        << QStringList{"x/a.wav", "y/../x/a.wav"} << "" << 1;
}

// Two listed files of one name would write one result, the second replacing the first: the run
// is refused before anything is mixed, naming both rows. One file listed twice is mixed once.
void WindowFaultsTest::rowsWritingOneResult() {
    QFETCH(QStringList, listed);
    QFETCH(QString, refusal);
    QFETCH(int, mixes);
    Bench bench;
    Form1& form = bench.open();
    Click(form.PushButton7);
    Form2* batch = form.batchWindow();
    QVERIFY(batch);
    int seed = 10;
    for (const char* name : {"x/a.wav", "y/b.wav", "z/a.wav"}) {
        stdfs::create_directories(stdfs::path(bench.files.file(name)).parent_path());
        bench.files.write(name, CanonicalWav(Ramp(150 + seed, seed)));
        ++seed;
    }
    const QString files = Q(bench.files.path());
    for (const QString& row : listed) {
        batch->ListView1->appendRow(files + QLatin1Char('/') + row);
    }
    stdfs::create_directories(bench.files.path() / "out");
    const QString out = files + QStringLiteral("/out");
    batch->Text1->setText(
        QString::fromStdString(bench.files.write("mix.wav", CanonicalWav(Ramp(222, 3)))));
    batch->Text2->setText(out + QLatin1Char('/'));

    Click(batch->PushButton7);

    if (refusal.isEmpty()) {
        QCOMPARE(Messages(bench.port), QStringList{kDone});
        QCOMPARE(bench.mixes, mixes);
    } else {
        refusal.replace(QStringLiteral("{out}"), out).replace(QStringLiteral("{files}"), files);
        QCOMPARE(Messages(bench.port), QStringList{refusal});
        QCOMPARE(bench.mixes, mixes);
        QCOMPARE(Names(bench.files.path() / "out"), QStringList());
        QCOMPARE(batch->pointer().value(), kPointerDefault);
    }
    QVERIFY(Reports(bench.port).empty());
}

void WindowFaultsTest::reportsNameHandlerAndStep_data() {
    QTest::addColumn<StoringCommand>("command");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QList<int>>("lines");
    QTest::newRow("Add All: the extension and the folder cannot be saved")
        << StoringCommand::AddAll << "in Corvellan2021/08/31.Form2.PushButton4_Click "
        << QList<int>{104, 333};
    QTest::newRow("output folder: the chosen folder cannot be saved")
        << StoringCommand::OutputFolder << "in Corvellan2021/08/31.Form2.PushButton8_Click "
        << QList<int>{104};
    // Each step of a handler has its own number: the refusal's message, the extension's and the
    // folder's storing.
    QTest::newRow("a drop: the refusal cannot be shown, the extension and the folder saved")
        << StoringCommand::Drop << "in Corvellan2021/08/31.Form2.ListView1_OLEDragDrop "
        << QList<int>{104, 112, 114};
}

// A settings store that cannot be written (its file is a folder): each failing step is reported
// with its command's location and line, and the command goes on with its next step.
void WindowFaultsTest::reportsNameHandlerAndStep() {
    QFETCH(StoringCommand, command);
    QFETCH(QString, location);
    QFETCH(QList<int>, lines);
    Bench bench;
    Form1& form = bench.open();
    Click(form.PushButton7);
    Form2* batch = form.batchWindow();
    QVERIFY(batch);
    const stdfs::path store = StoreFile().toStdString();
    stdfs::remove(store);
    stdfs::create_directory(store);
    const stdfs::path chosen = bench.files.path() / "chosen";
    stdfs::create_directory(chosen);
    if (command == StoringCommand::AddAll) {
        bench.port.inputAnswers.push_back(QStringLiteral("wav"));
        bench.port.folderAnswers.push_back(Q(chosen));
        Click(batch->PushButton4);
    } else if (command == StoringCommand::OutputFolder) {
        bench.port.folderAnswers.push_back(Q(chosen));
        Click(batch->PushButton8);
    } else {
        bench.port.inputAnswers.push_back(QStringLiteral("wav"));
        bench.port.messageFails = [](const RecordedMessage& message) {
            return message.text.contains(QStringLiteral("was not added"));
        };
        batch->ListView1_OLEDragDrop({{Q(chosen / "missing.wav"), DroppedKind::kWaveFile},
                                      {Q(chosen), DroppedKind::kFolder}});
    }
    stdfs::remove_all(store);

    QList<int> reported;
    for (const RecordedMessage& report : Reports(bench.port)) {
        QVERIFY2(report.text.contains(location), qPrintable(report.text));
        for (int line : lines) {
            if (report.text.endsWith(ReportEnding(location, line))) {
                reported << line;
            }
        }
        QCOMPARE(report.style, 48);
    }
    QCOMPARE(reported, lines);
    QCOMPARE(static_cast<int>(Reports(bench.port).size()), lines.size());
    // The command went on: the folder dialog was still asked, the pointer is the default again.
    QCOMPARE(DialogCount(bench.port, QStringLiteral("folder")),
             command == StoringCommand::Drop ? 0 : 1);
    QCOMPARE(batch->pointer().value(), kPointerDefault);
    if (command == StoringCommand::OutputFolder) {
        QCOMPARE(batch->Text2->text(), Q(chosen) + QLatin1Char('/'));
    }
}

// Add All as recorders and other languages name things: "wav" finds upper-case extensions,
// folders named in Cyrillic, CJK, accents or emoji are walked, and each folder's files come in
// name order (letters compared without case, as on Windows), whatever order the file system
// keeps them in.
void WindowFaultsTest::addAllTakesAnyCaseAndAnyScriptInNameOrder() {
    Bench bench;
    Form1& form = bench.open();
    Click(form.PushButton7);
    Form2* batch = form.batchWindow();
    QVERIFY(batch);
    const stdfs::path root = bench.files.path() / "takes";
    const char* const names[] = {"zeta.wav",
                                 "TAKE2.WAV",
                                 "alpha.Wav",
                                 "notes.txt",
                                 "\xd0\x97\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd0\xb8/one.wav",
                                 "\xe9\x8c\xb2\xe9\x9f\xb3/two.WAV",
                                 "caf\xc3\xa9 \xf0\x9f\x8e\xb5/three.wav"};
    for (const char* name : names) {
        const stdfs::path path = root / name;
        stdfs::create_directories(path.parent_path());
        bench.files.write((path.lexically_relative(bench.files.path())).string(),
                          CanonicalWav(Ramp(20, 1)));
    }
    bench.port.inputAnswers.push_back(QStringLiteral("wav"));
    bench.port.folderAnswers.push_back(Q(root));

    Click(batch->PushButton4);

    QStringList rows;
    for (int i = 1; i <= batch->ListView1->rowCount(); ++i) {
        rows << batch->ListView1->rowText(i).mid(Q(root).size() + 1);
    }
    QStringList expectedFirst{QStringLiteral("alpha.Wav"), QStringLiteral("TAKE2.WAV"),
                              QStringLiteral("zeta.wav")};
    QCOMPARE(rows.mid(0, 3), expectedFirst);
    QStringList deeper = rows.mid(3);
    QCOMPARE(deeper.size(), 3);
    QVERIFY(deeper.contains(
        QString::fromUtf8("\xd0\x97\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd0\xb8/one.wav")));
    QVERIFY(deeper.contains(QString::fromUtf8("\xe9\x8c\xb2\xe9\x9f\xb3/two.WAV")));
    QVERIFY(deeper.contains(QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x8e\xb5/three.wav")));
    QVERIFY(Reports(bench.port).empty());
}

// A file box holding a pattern: "*.wav" finds a file named in upper case.
void WindowFaultsTest::fileBoxPatternMatchesAnyCase() {
    Bench bench;
    bench.files.write("TAKE.WAV", CanonicalWav(Ramp(20, 1)));
    const QString second =
        QString::fromStdString(bench.files.write("b.wav", CanonicalWav(Ramp(30, 2))));
    Form1& form = bench.open();
    form.Text1->setText(Q(bench.files.path() / "*.wav"));
    form.Text2->setText(second);
    Click(form.PushButton2);  // the save dialog is cancelled (no answer scripted)
    QCOMPARE(Messages(bench.port), QStringList());
    QCOMPARE(DialogCount(bench.port, QStringLiteral("save")), 1);
}

int main(int argc, char** argv) {
    return RunWindowTests<WindowFaultsTest>(argc, argv);
}

#include "window_faults_test.moc"
