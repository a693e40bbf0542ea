// Tests of the batch window's commands, driven by clicks and typing on the real window: adding
// files from the file dialog, adding a folder tree, the sample list, clearing, picking the file
// to mix with and the output folder, and the batch run with the real mix engine. Dialogs are
// answered by a scripted port (it stands for the user); settings go to the real store in the
// temporary configuration folder that main() sets up; every file is a real file in a temporary
// folder.
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef TESSALOOM_READS_SOUND
#include <sndfile.h>
#endif

#include "app/error_report.h"
#include "app/platform_port.h"
#include "app/sample_list.h"
#include "engine/merge_wave.h"
#include "scripted_port.h"
#include "ui/batch/form2.h"
#include "ui/common/window_services.h"
#include "wav_fixture.h"
#include "window_test_support.h"

namespace form2_commands {

namespace stdfs = std::filesystem;
using tessaloom::Form2;
using tessaloom::MixEvents;
using tessaloom::MixResult;
using tessaloom::testing::Bytes;
using tessaloom::testing::CanonicalWav;
using tessaloom::testing::ClearStore;
using tessaloom::testing::Ramp;
using tessaloom::testing::ReadAll;
using tessaloom::testing::ScriptedPort;
using tessaloom::testing::Store;
using tessaloom::testing::Stored;
using tessaloom::testing::StoreFile;
using tessaloom::testing::TempFolder;

// Every path in these tests is plain ASCII text.
QString Q(const std::string& path) {
    // Q and S convert through UTF-8 both ways (fromStdString and toStdString), so a path converted
    // one way and back comes out unchanged; the Cyrillic program folder test depends on this.
    return QString::fromStdString(path);
}
std::string S(const QString& path) {
    return path.toStdString();
}

// Joins the parts of one scripted open-dialog answer: the folder first, then each selected name,
// so that a single answer string carries a multiple selection the way the add tests build it.
const QChar kNul(u'\0');

// The texts below are compared whole, "\r\r" breaks included, against what the window shows
// through the port.
const QString kAddTitle = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
const QString kAddFilter = QStringLiteral("WAV Files (*.wav)|*.wav|");
// The flags the "Add WAV File(s)" dialog is expected to ask for; pickFileToMixWith expects the
// mix-file dialog to carry 0 before any Add and this same value after one.
constexpr int kAddFlags = 0x280201;
// Shown when an Add answer is longer than 30000 characters; addFilesSelectionBuffer expects the
// list to be left as it was.
const QString kTooMany = QStringLiteral(
    "You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.");
// The first check of a run: it is shown when the output box is empty, names nothing, or names a
// file rather than a folder.
const QString kNoFolder = QStringLiteral("Folder does not exist. Please select another folder.");
// The second check of a run, reached only after the output folder passes the first.
const QString kNoMixFile = QStringLiteral("No file to mix with.");
// The single message a completed run ends with; runProgressPerRow checks it comes only after the
// bar and the pointer are reset.
const QString kDone = QStringLiteral("Done.");
// The "Add All" extension prompt; the port records it with " | " appended because no title is
// given.
const QString kExtensionPrompt = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc "
    "files, etc.)");
// The same title is expected from the folder dialogs of both "Add All" and the output-folder
// picker.
const QString kFolderTitle = QStringLiteral("Please select folder:");
// Asked as a Yes/No question on each sample load; only a Yes answer opens the Samples folder.
const QString kSamplesQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?");

// One message is expected for each path in an Add answer that names nothing, with the path quoted
// exactly as the answer spelled it, e.g. "/tessaloom-no-such-file.wav" for the root row.
QString Refusal(const QString& path) {
    return path +
           QStringLiteral("\r\rwas not added because it has bad characters in the filename.");
}

// The refusal names the one file a result would land on, either a listed input or the file to mix
// with, using that file's own path.
QString OverwriteRefusal(const QString& path) {
    return QStringLiteral("Nothing was mixed: a result would be written over\r\r") + path +
           QStringLiteral("\r\rPlease select another output folder.");
}

// Replaces the text of a text box as a user would: select everything, delete it, type.
// (Each keystroke is stored in the settings store when the box is the output folder.)
void Type(QLineEdit* edit, const QString& text) {
    // Ctrl+A followed by Delete empties the box whatever it held, so the typed text replaces the
    // old text instead of being added to it.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    // A box that dropped or changed a key fails here, at the typing step, and not later inside the
    // run's checks.
    QCOMPARE(edit->text(), text);
}

// Replaces the text of a text box by pasting: select everything, delete it, paste.
void Paste(QLineEdit* edit, const QString& text) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    // After Delete the box is already empty, so the Pasted::Empty rows need no paste at all.
    if (!text.isEmpty()) {
        // A paste replaces the text in one edit, unlike Type, which changes it once per key.
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(edit->text(), text);
}

// Clicks with the left button at the button's centre, the QTest default position.
void Click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// Every file below `root` (links not followed) with its bytes; folders and links by name only.
std::map<std::string, Bytes> Snapshot(const stdfs::path& root) {
    // Keys are full paths, so files of the same name in different folders stay apart.
    std::map<std::string, Bytes> files;
    // The default iterator options do not descend into linked folders, so the "link" to "in" is
    // recorded once by name and the files behind it are not read a second time.
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        // is_regular_file follows links, so the is_symlink test is what keeps a link to a file
        // recorded by name only; the FIFO in makeTree is never opened.
        if (entry.is_regular_file() && !entry.is_symlink()) {
            files[entry.path().string()] = ReadAll(entry.path().string());
        } else {
            // Folders, links and other entries map to empty bytes, so comparing two snapshots
            // catches any file created, removed or rewritten, and any folder or link that was
            // added.
            files[entry.path().string()] = {};
        }
    }
    return files;
}

// Sorted, one level only, so output folders compare the same whatever order the file system lists
// them in.
std::vector<std::string> Names(const stdfs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One record per mix the window asks for, filled in by the merge lambda in init before the real
// mix runs.
struct MergeCall {
    QString first;
    QString second;
    QString merged;
    int progress = -1;  // the batch window's bar while this file is mixed
    int pointer = -1;   // the batch window's pointer value then
};

// What a row of the run's checks pastes into a box.
enum class Pasted {
    Folder,   // the output folder
    File,     // the file to mix with
    Missing,  // a path that names nothing
    Empty,    // nothing
};

}  // namespace form2_commands

// Lets QTest::addColumn<Pasted> and QFETCH carry the enum; Qt requires this macro at global scope,
// which is why it sits outside the namespace.
Q_DECLARE_METATYPE(form2_commands::Pasted)

using namespace form2_commands;

// init builds a fresh port, program folder, file folder and window for every test function and
// every data row, and cleanup tears them all down again.
class Form2CommandsTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    // Each *_data slot supplies rows, and its namesake runs once for each row, with init and
    // cleanup around every run.
    void runChecksInOrder_data();
    void runChecksInOrder();
    void runProgressPerRow_data();
    void runProgressPerRow();
    void runOutputPath_data();
    void runOutputPath();
    void runRefusesToOverwriteAnInput_data();
    void runRefusesToOverwriteAnInput();
    void runMixesEachPairLikeTheEngine();
    void closingDuringRunStopsAfterTheCurrentFile();
    void runKeepsEachInputsContainer();

    void addFiles_data();
    void addFiles();
    void addFilesSelectionBuffer_data();
    void addFilesSelectionBuffer();
    void addSameFileTwiceGivesTwoRows();
    void pickFileToMixWith_data();
    void pickFileToMixWith();

    void addAllInFolder_data();
    void addAllInFolder();
    void addAllCancelled_data();
    void addAllCancelled();
    void addAllRemembersExtensionAndFolder();

    void loadSampleList_data();
    void loadSampleList();
    void sampleListOfAProgramFolderNamedInCyrillic();
    void clearFiles_data();
    void clearFiles();
    void pickOutputFolder_data();
    void pickOutputFolder();

  private:
    // The folder the window is told it runs from; init fills it with Samples and Samples2.
    QString program() const { return Q(program_->path().string()); }
    // A path in the test's own folder (nothing is made).
    QString file(const std::string& relative) const { return Q(files_->file(relative)); }
    // Writes a file there, its folders made on the way.
    QString writeWav(const std::string& relative, const Bytes& bytes) const {
        // The parent folders are created first, so nested names such as "in/deeper/b.wav" can be
        // written directly.
        stdfs::create_directories(stdfs::path(files_->file(relative)).parent_path());
        return Q(files_->write(relative, bytes));
    }
    QString makeFolder(const std::string& relative) const {
        // Returns the same spelling that file() gives, so paths typed into the boxes match the
        // paths in the expectations.
        stdfs::create_directories(files_->file(relative));
        return file(relative);
    }
    // Adds each path through "Add WAV File(s)", one dialog each.
    void addRows(const QStringList& paths) {
        // Each answer is queued before its own click, so every dialog the button opens takes
        // exactly one path.
        for (const QString& path : paths) {
            port_->openAnswers.push_back(path);
            Click(window_->PushButton3);
        }
    }
    QStringList rows() const {
        QStringList texts;
        // Rows are numbered from 1, so the loop runs from 1 up to rowCount inclusive.
        for (int position = 1; position <= window_->ListView1->rowCount(); ++position) {
            texts << window_->ListView1->rowText(position);
        }
        return texts;
    }
    // The tree "Add All" is tried on; returns its root.
    QString makeTree() const;
    // Keeps only OK-only messages without a caption; tests that compare this with messageTexts()
    // show that every message was a plain one.
    QStringList plainMessages() const {
        QStringList texts;
        for (const auto& message : port_->messages) {
            if (message.style == tessaloom::kOkOnly && message.caption.isEmpty()) {
                texts << message.text;
            }
        }
        return texts;
    }

    // Records every dialog and message and supplies the scripted answers; cleanup destroys it only
    // after the window and the error presenter are gone.
    std::unique_ptr<ScriptedPort> port_;
    // Kept apart from files_, so the samples beside the program never show up in snapshots of the
    // test's files.
    std::unique_ptr<TempFolder> program_;
    std::unique_ptr<TempFolder> files_;
    QPointer<Form2> window_;
    // Cleared in init, because the member outlives a single test function.
    std::vector<MergeCall> merges_;
    // Called inside each mix with the 1-based count of mixes so far, before the real mix runs, so
    // a test can click or close while the run is under way.
    std::function<void(int call)> duringMerge_;
};

void Form2CommandsTest::init() {
    // Settings left over from an earlier test would change starting texts such as the extension
    // prompt's "wav".
    ClearStore();
    port_ = std::make_unique<ScriptedPort>();
    // Routes error reports into the port, where cleanup looks for messages captioned "Application
    // Error".
    tessaloom::InstallPortErrorPresenter(*port_);
    program_ = std::make_unique<TempFolder>();
    files_ = std::make_unique<TempFolder>();
    stdfs::create_directories(program_->path() / "Samples");
    stdfs::create_directories(program_->path() / "Samples2");
    // Two samples in Samples and one file in Samples2: loadSampleList expects the first two as
    // rows and Samples2/constant.wav in Text1.
    program_->write("Samples/sample1.wav", CanonicalWav(Ramp(400, 11)));
    program_->write("Samples/sample2.wav", CanonicalWav(Ramp(600, 12)));
    program_->write("Samples2/constant.wav", CanonicalWav(Ramp(500, 13)));
    merges_.clear();
    duringMerge_ = {};

    // The mix the window calls: notes what the window shows, then mixes for real.
    auto merge = [this](const std::string& first, const std::string& second,
                        const std::string& merged, const MixEvents& events) -> MixResult {
        // Bar and pointer are read before the real mix, so each record shows what the window set
        // up before asking for that file.
        merges_.push_back({Q(first), Q(second), Q(merged), window_->ProgressBar1->value(),
                           window_->pointer().value()});
        if (duringMerge_) {
            // The size is taken after push_back, so the first mix passes 1.
            duringMerge_(static_cast<int>(merges_.size()));
        }
        return tessaloom::MergeWave(first, second, merged, events);
    };
    // The window gets the scripted port, the recording mix and the program folder; nothing else
    // reaches the real system dialogs.
    window_ = new Form2(tessaloom::WindowServices{port_.get(), merge, program()}, nullptr);
    window_->show();
    // A close deletes the window later; closingDuringRunStopsAfterTheCurrentFile depends on that
    // deferred deletion.
    QVERIFY(window_->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(window_->ListView1->rowCount(), 0);
}

void Form2CommandsTest::cleanup() {
    // Reports and unexpected dialogs are gathered before teardown, and checked only at the end, so
    // a failed check cannot skip the freeing of the window, port and folders.
    QStringList reports;
    for (const auto& message : port_->messages) {
        if (message.caption == QStringLiteral("Application Error")) {
            reports << message.text;
        }
    }
    const QStringList unexpected = port_->unexpected;
    // window_ is null if the window has already been deleted, and deleting null does nothing.
    delete window_.data();
    // Deletions queued by a close run now, while the port and the folders still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Removes the presenter that refers to *port_ before the port itself is freed.
    tessaloom::SetErrorPresenter({});
    port_.reset();
    program_.reset();
    files_.reset();
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join(QStringLiteral("\n---\n"))));
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QStringLiteral(", "))));
}

// ---------------------------------------------------------------------------------------------
// The batch run

void Form2CommandsTest::runChecksInOrder_data() {
    QTest::addColumn<bool>("withRow");
    QTest::addColumn<Pasted>("outputFolder");
    QTest::addColumn<Pasted>("mixWith");
    QTest::addColumn<QStringList>("expectedMessages");

    // With no rows the run shows nothing and mixes nothing, even when both paths are wrong.
    QTest::newRow("empty list, both wrong")
        << false << Pasted::Missing << Pasted::Missing << QStringList();
    QTest::newRow("empty list, both right")
        << false << Pasted::Folder << Pasted::File << QStringList();
    // The output folder is checked before the file to mix with, so only kNoFolder appears when
    // both are wrong.
    QTest::newRow("both wrong: the folder comes first")
        << true << Pasted::Missing << Pasted::Missing << QStringList{kNoFolder};
    QTest::newRow("output folder empty")
        << true << Pasted::Empty << Pasted::File << QStringList{kNoFolder};
    // A path naming a file fails the folder check even though the file exists.
    QTest::newRow("output folder names a file")
        << true << Pasted::File << Pasted::File << QStringList{kNoFolder};
    QTest::newRow("file to mix with missing")
        << true << Pasted::Folder << Pasted::Missing << QStringList{kNoMixFile};
    QTest::newRow("file to mix with empty")
        << true << Pasted::Folder << Pasted::Empty << QStringList{kNoMixFile};
}

void Form2CommandsTest::runChecksInOrder() {
    QFETCH(bool, withRow);
    QFETCH(Pasted, outputFolder);
    QFETCH(Pasted, mixWith);
    QFETCH(QStringList, expectedMessages);

    const QString mixFile = writeWav("mix.wav", CanonicalWav(Ramp(300, 1)));
    const QString row = writeWav("in/a.wav", CanonicalWav(Ramp(200, 2)));
    const QString out = makeFolder("out");
    const QString missing = file("nowhere/x");
    // Pasted::Empty falls through the switch to the empty QString after it.
    const auto path = [&](Pasted pasted) {
        switch (pasted) {
            case Pasted::Folder:
                return out;
            case Pasted::File:
                return mixFile;
            case Pasted::Missing:
                return missing;
            case Pasted::Empty:
                break;
        }
        return QString();
    };
    if (withRow) {
        addRows({row});
    }
    // Text2 is pasted first; the recheck at 494 shows that pasting into Text1 left Text2
    // unchanged.
    Paste(window_->Text2, path(outputFolder));
    Paste(window_->Text1, path(mixWith));
    QCOMPARE(window_->Text2->text(), path(outputFolder));
    // Compared after the click: a refused run creates, removes and rewrites nothing.
    const auto before = Snapshot(files_->path());

    Click(window_->PushButton7);

    QCOMPARE(port_->messageTexts(), expectedMessages);
    QCOMPARE(plainMessages(), expectedMessages);
    QVERIFY(merges_.empty());
    // A refused run never sets the busy pointer or moves the bar.
    QCOMPARE(window_->pointer().value(), tessaloom::kPointerDefault);
    QCOMPARE(window_->ProgressBar1->value(), 0);
    QVERIFY(Snapshot(files_->path()) == before);
}

void Form2CommandsTest::runProgressPerRow_data() {
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<int>("addedDuringFirstRow");
    QTest::addColumn<QList<int>>("expectedValues");

    // The bar reads the share of rows done, counting the file being mixed: with three rows,
    // 100*1/3 rounds to 33, 100*2/3 to 67, and 3/3 gives 100.
    QTest::newRow("one row") << 1 << 0 << QList<int>{100};
    QTest::newRow("three rows") << 3 << 0 << QList<int>{33, 67, 100};
    QTest::newRow("four rows") << 4 << 0 << QList<int>{25, 50, 75, 100};
    // "Add WAV File(s)" is disabled while the run goes: the list stays as the run found it.
    QTest::newRow("a row added during the run") << 2 << 1 << QList<int>{50, 100};
}

void Form2CommandsTest::runProgressPerRow() {
    QFETCH(int, rowCount);
    QFETCH(int, addedDuringFirstRow);
    QFETCH(QList<int>, expectedValues);

    const QString out = makeFolder("out");
    QStringList listed;
    // Writes every file, including those to be added later; length 100*i and seed i make each one
    // different.
    for (int i = 1; i <= rowCount + addedDuringFirstRow; ++i) {
        listed << writeWav("in/row" + std::to_string(i) + ".wav", CanonicalWav(Ramp(100 * i, i)));
    }
    // Only the first rowCount files are added before the run; the rest are queued by the hook on
    // the first mix.
    addRows(listed.mid(0, rowCount));
    Paste(window_->Text1, writeWav("mix.wav", CanonicalWav(Ramp(250, 99))));
    Paste(window_->Text2, out + QLatin1Char('/'));
    duringMerge_ = [&](int call) {
        if (call == 1) {
            addRows(listed.mid(rowCount));
        }
    };
    // Runs at the moment a message is shown, so the checks inside see the window's state at that
    // instant.
    port_->onMessage = [&](const tessaloom::testing::RecordedMessage& message) {
        if (message.text == kDone) {
            // "Done." comes after the bar and the pointer have been put back.
            QCOMPARE(window_->ProgressBar1->value(), 0);
            QCOMPARE(window_->pointer().value(), tessaloom::kPointerDefault);
        }
    };

    Click(window_->PushButton7);

    QList<int> values;
    for (const MergeCall& call : merges_) {
        values << call.progress;
        // The busy pointer is up during every mix, not only during the first.
        QCOMPARE(call.pointer, tessaloom::kPointerBusy);
    }
    QCOMPARE(values, expectedValues);
    // Exactly rowCount mixes: the row clicked in during the run is neither mixed nor listed.
    QCOMPARE(static_cast<int>(merges_.size()), rowCount);
    QCOMPARE(window_->ListView1->rowCount(), rowCount);
    QCOMPARE(window_->ProgressBar1->value(), 0);
    // After the run the bar is back at 0 and shows its idle text.
    QCOMPARE(window_->ProgressBar1->text(), QStringLiteral("Progress Bar"));
    QCOMPARE(window_->pointer().value(), tessaloom::kPointerDefault);
    QCOMPARE(port_->messageTexts(), QStringList{kDone});
    QCOMPARE(plainMessages(), QStringList{kDone});
    std::vector<std::string> expectedOutputs;
    for (int i = 1; i <= rowCount; ++i) {
        expectedOutputs.push_back("row" + std::to_string(i) + ".wav");
    }
    // One result per row found at the start, named after that row.
    QVERIFY(Names(S(out)) == expectedOutputs);
}

void Form2CommandsTest::runOutputPath_data() {
    QTest::addColumn<QString>("folderEnd");
    QTest::newRow("folder with its separator") << "/";
    QTest::newRow("folder typed without separator") << "";
}

void Form2CommandsTest::runOutputPath() {
    QFETCH(QString, folderEnd);
    const QString out = makeFolder("out");
    const QString first = writeWav("in/a.wav", CanonicalWav(Ramp(300, 1)));
    const QString second = writeWav("in/deeper/b.wav", CanonicalWav(Ramp(300, 2)));
    const QString mixFile = writeWav("mix.wav", CanonicalWav(Ramp(300, 3)));
    addRows({first, second});
    // Typed key by key, so the window sees every intermediate text of both boxes before the run.
    Type(window_->Text1, mixFile);
    Type(window_->Text2, out + folderEnd);

    Click(window_->PushButton7);

    QCOMPARE(static_cast<int>(merges_.size()), 2);
    // The file to mix with is always the first argument and the listed row the second.
    QCOMPARE(merges_[0].first, mixFile);
    QCOMPARE(merges_[0].second, first);
    // The output is the folder plus "/" plus the row's file name, with exactly one separator
    // whether or not the typed folder ended in one.
    QCOMPARE(merges_[0].merged, out + QStringLiteral("/a.wav"));
    QCOMPARE(merges_[1].first, mixFile);
    QCOMPARE(merges_[1].second, second);
    // in/deeper/b.wav drops its subfolder: only the file name is kept under the output folder.
    QCOMPARE(merges_[1].merged, out + QStringLiteral("/b.wav"));
    QVERIFY(Names(S(out)) == (std::vector<std::string>{"a.wav", "b.wav"}));
    QCOMPARE(port_->messageTexts(), QStringList{kDone});
}

void Form2CommandsTest::runRefusesToOverwriteAnInput_data() {
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("mixWith");
    QTest::addColumn<QString>("outputFolder");
    QTest::addColumn<QString>("named");  // the file the message names

    // Each listed file would be written over itself; the first row, in/a.wav, is the one named.
    QTest::newRow("output folder holds the listed files")
        << QStringList{"in/a.wav", "in/b.wav"} << "mix/m.wav"
        << "in/"
        << "in/a.wav";
    // The result of mix/c.wav would be out/c.wav, which is the file to mix with.
    QTest::newRow("a listed file named like the file to mix with in the output folder")
        << QStringList{"in/a.wav", "mix/c.wav"} << "out/c.wav"
        << "out/"
        << "out/c.wav";
    // The first row would be safe, yet nothing is mixed: every row is checked before any mix
    // starts.
    QTest::newRow("a later row lies in the output folder")
        << QStringList{"in/a.wav", "out/b.wav"} << "mix/m.wav"
        << "out"
        << "out/b.wav";
    // "out/../in" reaches the listed files, and the message names the listed path rather than this
    // spelling of it.
    QTest::newRow("the folder spelled another way")
        << QStringList{"in/a.wav", "in/b.wav"} << "mix/m.wav"
        << "out/../in"
        << "in/a.wav";
    // The link leads to "in", so the clash is found through it.
    QTest::newRow("a link to the folder") << QStringList{"in/a.wav", "in/b.wav"} << "mix/m.wav"
                                          << "link/"
                                          << "in/a.wav";
}

void Form2CommandsTest::runRefusesToOverwriteAnInput() {
    QFETCH(QStringList, listed);
    QFETCH(QString, mixWith);
    QFETCH(QString, outputFolder);
    QFETCH(QString, named);

    int seed = 1;
    // Seeds 1 to 6 give lengths 250 to 500, so every file's bytes differ and an overwrite would
    // show in the snapshot.
    for (const char* name :
         {"in/a.wav", "in/b.wav", "mix/m.wav", "mix/c.wav", "out/b.wav", "out/c.wav"}) {
        writeWav(name, CanonicalWav(Ramp(200 + 50 * seed, seed)));
        ++seed;
    }
    // The link's target "in" is relative, so it resolves from the link's own folder to files_/in.
    stdfs::create_directory_symlink("in", files_->path() / "link");
    QStringList rowsToAdd;
    for (const QString& relative : listed) {
        rowsToAdd << file(S(relative));
    }
    addRows(rowsToAdd);
    Paste(window_->Text1, file(S(mixWith)));
    Paste(window_->Text2, file(S(outputFolder)));
    const auto before = Snapshot(files_->path());

    Click(window_->PushButton7);

    QCOMPARE(port_->messageTexts(), QStringList{OverwriteRefusal(file(S(named)))});
    QCOMPARE(plainMessages(), port_->messageTexts());
    QVERIFY(merges_.empty());
    QVERIFY(Snapshot(files_->path()) == before);
    QCOMPARE(window_->pointer().value(), tessaloom::kPointerDefault);
    QCOMPARE(window_->ProgressBar1->value(), 0);
}

void Form2CommandsTest::runMixesEachPairLikeTheEngine() {
    // A mono mix file against a shorter row, a longer row and a stereo row at 22050 Hz; each
    // result must match MergeWave run directly on the same pair.
    const QString mixFile = writeWav("mix.wav", CanonicalWav(Ramp(900, 7)));
    const QStringList listed = {
        writeWav("in/short.wav", CanonicalWav(Ramp(300, 1))),
        writeWav("in/long.wav", CanonicalWav(Ramp(2000, 2))),
        writeWav("in/stereo.wav", CanonicalWav(Ramp(900, 3), 2, 22050)),
    };
    const QString out = makeFolder("out");
    const QString reference = makeFolder("reference");
    addRows(listed);
    Paste(window_->Text1, mixFile);
    Paste(window_->Text2, out + QLatin1Char('/'));
    const Bytes mixBytes = ReadAll(S(mixFile));

    Click(window_->PushButton7);

    QCOMPARE(port_->messageTexts(), QStringList{kDone});
    QCOMPARE(static_cast<int>(merges_.size()), listed.size());
    for (const QString& source : listed) {
        const std::string name = stdfs::path(S(source)).filename().string();
        const std::string expectedPath = S(reference) + "/" + name;
        // Called without events; only the written bytes are compared.
        const MixResult result = tessaloom::MergeWave(S(mixFile), S(source), expectedPath);
        QVERIFY(result.written);
        QCOMPARE(result.failures, 0);
        const Bytes expected = ReadAll(expectedPath);
        const Bytes written = ReadAll(S(out) + "/" + name);
        QVERIFY2(written == expected, name.c_str());
        // The result differs from both of its inputs, so it cannot be a copy of either.
        QVERIFY(written != ReadAll(S(source)));
        QVERIFY(written != mixBytes);
    }
    QVERIFY(Names(S(out)) == (std::vector<std::string>{"long.wav", "short.wav", "stereo.wav"}));
    // The file to mix with is read but never changed.
    QVERIFY(ReadAll(S(mixFile)) == mixBytes);
}

// A result keeps its input's name and so its container: a FLAC row gives a FLAC result holding
// the samples the WAV result of the same pair holds; a WAV row gives the word mix's bytes.
void Form2CommandsTest::runKeepsEachInputsContainer() {
#ifndef TESSALOOM_READS_SOUND
    QSKIP("this build does not convert");
#else
    const QString mixFile = writeWav("mix.wav", CanonicalWav(Ramp(900, 7)));
    const QString flac = makeFolder("in") + QStringLiteral("/tone.flac");
    {
        // 1200 mono 16-bit frames at 8000 Hz are written as FLAC with libsndfile.
        SF_INFO info{};
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        info.channels = 1;
        info.samplerate = 8000;
        SNDFILE* written = sf_open(flac.toStdString().c_str(), SFM_WRITE, &info);
        // With a null handle, sf_strerror gives the error from the last failed open.
        QVERIFY2(written, sf_strerror(nullptr));
        std::vector<short> samples(1200);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Values stay within -10000..10000; for example i = 1 gives 7919 - 10000 = -2081.
            samples[i] = static_cast<short>((i * 7919) % 20001) - 10000;
        }
        sf_writef_short(written, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(written);
    }
    const QString wav = writeWav("in/plain.wav", CanonicalWav(Ramp(700, 2)));
    const QString out = makeFolder("out");
    const QString reference = makeFolder("reference");
    addRows({flac, wav});
    Paste(window_->Text1, mixFile);
    Paste(window_->Text2, out + QLatin1Char('/'));

    Click(window_->PushButton7);

    QCOMPARE(port_->messageTexts(), QStringList{kDone});
    QVERIFY(Names(S(out)) == (std::vector<std::string>{"plain.wav", "tone.flac"}));
    // Returns the interleaved samples, or an empty vector if the file does not open, and keeps
    // only the container bits of the format.
    auto read = [](const std::string& path, int* container) {
        SF_INFO info{};
        std::vector<short> samples;
        if (SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info)) {
            samples.resize(static_cast<std::size_t>(info.frames * info.channels));
            sf_readf_short(sound, samples.data(), info.frames);
            sf_close(sound);
        }
        *container = info.format & SF_FORMAT_TYPEMASK;
        return samples;
    };
    const std::string asWav = S(reference) + "/tone.wav";
    // The same pair mixed to a .wav name gives the samples the FLAC result must hold.
    QVERIFY(tessaloom::MergeWave(S(mixFile), S(flac), asWav).written);
    int container = 0;
    int wavContainer = 0;
    const std::vector<short> result = read(S(out) + "/tone.flac", &container);
    QCOMPARE(container, SF_FORMAT_FLAC);
    QCOMPARE(result.size(), std::size_t{1200});
    QVERIFY(result == read(asWav, &wavContainer));
    // libsndfile may report a WAV file as either plain WAV or WAVEX, so both are accepted.
    QVERIFY(wavContainer == SF_FORMAT_WAV || wavContainer == SF_FORMAT_WAVEX);
    // A WAV row gives exactly the bytes of a direct mix.
    const std::string plain = S(reference) + "/plain.wav";
    QVERIFY(tessaloom::MergeWave(S(mixFile), S(wav), plain).written);
    QVERIFY(ReadAll(S(out) + "/plain.wav") == ReadAll(plain));
#endif
}

void Form2CommandsTest::closingDuringRunStopsAfterTheCurrentFile() {
    const QString mixFile = writeWav("mix.wav", CanonicalWav(Ramp(700, 5)));
    const QStringList listed = {
        writeWav("in/a.wav", CanonicalWav(Ramp(600, 1))),
        writeWav("in/b.wav", CanonicalWav(Ramp(600, 2))),
        writeWav("in/c.wav", CanonicalWav(Ramp(600, 3))),
    };
    const QString out = makeFolder("out");
    addRows(listed);
    Paste(window_->Text1, mixFile);
    Paste(window_->Text2, out);
    // Closing during the first mix stops the run after that file.
    duringMerge_ = [&](int call) {
        if (call == 1) {
            window_->close();
        }
    };

    Click(window_->PushButton7);

    // Only a.wav was mixed; b.wav and c.wav were never started.
    QCOMPARE(static_cast<int>(merges_.size()), 1);
    QCOMPARE(port_->messageTexts(),
             QStringList{QStringLiteral("Stopped. Results written: 1 of 3.")});
    // The result of the file that was running when the window closed is kept whole.
    QVERIFY(Names(S(out)) == std::vector<std::string>{"a.wav"});
    const std::string reference = S(makeFolder("reference")) + "/a.wav";
    QVERIFY(tessaloom::MergeWave(S(mixFile), S(listed[0]), reference).written);
    QVERIFY(ReadAll(S(out) + "/a.wav") == ReadAll(reference));
    // The closed window still exists when the run returns, only hidden; it goes away once deferred
    // deletions run, and the QPointer then becomes null.
    QVERIFY(!window_.isNull());
    QVERIFY(!window_->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window_.isNull());
}

// ---------------------------------------------------------------------------------------------
// Add WAV File(s)

void Form2CommandsTest::addFiles_data() {
    // "{F}" stands for a folder holding a.wav and b.wav, "{R}" for a folder in the root.
    QTest::addColumn<QStringList>("answerParts");  // joined with NUL characters
    // Rows are expected in the answer's order, not sorted.
    QTest::addColumn<QStringList>("expectedRows");
    QTest::addColumn<QStringList>("refused");

    // A single part is taken as a full path.
    QTest::newRow("one file") << QStringList{"{F}/a.wav"} << QStringList{"{F}/a.wav"}
                              << QStringList();
    QTest::newRow("two files in the dialog's order")
        << QStringList{"{F}", "b.wav", "a.wav"} << QStringList{"{F}/b.wav", "{F}/a.wav"}
        << QStringList();
    // A folder ending in "/" gets no second separator.
    QTest::newRow("folder ending in a separator")
        << QStringList{"{F}/", "a.wav", "b.wav"} << QStringList{"{F}/a.wav", "{F}/b.wav"}
        << QStringList();
    // "/" joined with a name gives "/name"; a name that is a folder is added as a row, while the
    // missing file is refused.
    QTest::newRow("the root folder")
        << QStringList{"/", "{R}", "tessaloom-no-such-file.wav"} << QStringList{"/{R}"}
        << QStringList{"/tessaloom-no-such-file.wav"};
    QTest::newRow("one file that is not there")
        << QStringList{"{F}/missing.wav"} << QStringList() << QStringList{"{F}/missing.wav"};
    // A missing file gets its own message; the other names are still added, in order.
    QTest::newRow("a missing file among others")
        << QStringList{"{F}", "a.wav", "missing.wav", "b.wav"}
        << QStringList{"{F}/a.wav", "{F}/b.wav"} << QStringList{"{F}/missing.wav"};
    // An empty answer adds nothing and shows nothing.
    QTest::newRow("cancel") << QStringList{""} << QStringList() << QStringList();
}

void Form2CommandsTest::addFiles() {
    QFETCH(QStringList, answerParts);
    QFETCH(QStringList, expectedRows);
    QFETCH(QStringList, refused);

    writeWav("wav/a.wav", CanonicalWav(Ramp(100, 1)));
    writeWav("wav/b.wav", CanonicalWav(Ramp(100, 2)));
    const QString folder = file("wav");
    // A folder of the root that exists: the first one on the way to the temporary folder.
    const QString rootFolder = Q(std::next(files_->path().begin())->string());
    QVERIFY(QFileInfo(QLatin1Char('/') + rootFolder).isDir());
    auto expand = [&](QStringList texts) {
        for (QString& text : texts) {
            text.replace(QStringLiteral("{F}"), folder).replace(QStringLiteral("{R}"), rootFolder);
        }
        return texts;
    };
    // All parts are joined into one answer, just as one multiple selection arrives.
    port_->openAnswers.push_back(expand(answerParts).join(kNul));

    Click(window_->PushButton3);

    QCOMPARE(rows(), expand(expectedRows));
    QStringList expectedMessages;
    for (const QString& path : expand(refused)) {
        expectedMessages << Refusal(path);
    }
    QCOMPARE(port_->messageTexts(), expectedMessages);
    QCOMPARE(plainMessages(), expectedMessages);
    // One click opens one dialog, with an empty starting file name.
    QCOMPARE(static_cast<int>(port_->dialogs.size()), 1);
    const auto& dialog = port_->dialogs[0];
    QCOMPARE(dialog.kind, QStringLiteral("open"));
    QCOMPARE(dialog.request.flags, kAddFlags);
    QCOMPARE(dialog.request.title, kAddTitle);
    QCOMPARE(dialog.request.filter, kAddFilter);
    QCOMPARE(dialog.request.fileName, QString());
}

void Form2CommandsTest::addFilesSelectionBuffer_data() {
    QTest::addColumn<int>("answerLength");
    QTest::addColumn<bool>("fits");
    QTest::newRow("30000 characters fit") << 30000 << true;
    QTest::newRow("30001 characters are too many") << 30001 << false;
}

void Form2CommandsTest::addFilesSelectionBuffer() {
    QFETCH(int, answerLength);
    QFETCH(bool, fits);

    const QString existing = writeWav("wav/a.wav", CanonicalWav(Ramp(100, 1)));
    addRows({existing});
    // About 5000 times "a.wav" after the folder, which is lengthened with a few "/." steps
    // (and one trailing separator for an odd length) to the length wanted.
    const QString folder = file("wav");
    // Every name adds 6 characters (NUL plus "a.wav"). Example: a folder of 40 and a target of
    // 30000 give (30000-46)/6 = 4992 names, 29952 characters, and padding 8, which is four "/."
    // steps; a target of 30001 gives padding 9, which is four steps and one "/".
    const int nameCount = (answerLength - static_cast<int>(folder.size()) - 6) / 6;
    QString names;
    for (int i = 0; i < nameCount; ++i) {
        names += kNul + QStringLiteral("a.wav");
    }
    const int padding = answerLength - static_cast<int>(folder.size() + names.size());
    QVERIFY(padding >= 0);
    const QString steps = QStringLiteral("/.").repeated(padding / 2);
    const QString answer = folder + steps + QString(padding % 2, QLatin1Char('/')) + names;
    QCOMPARE(answer.size(), answerLength);
    // The window keeps the "/." steps as given, so every added row has this exact text.
    const QString added = folder + steps + QStringLiteral("/a.wav");
    port_->openAnswers.push_back(answer);

    Click(window_->PushButton3);

    if (fits) {
        QVERIFY(port_->messageTexts().isEmpty());
        // The row added earlier stays first, followed by one row per name.
        QCOMPARE(window_->ListView1->rowCount(), 1 + nameCount);
        QCOMPARE(window_->ListView1->rowText(1), existing);
        QCOMPARE(rows().count(added), nameCount);
    } else {
        QCOMPARE(port_->messageTexts(), QStringList{kTooMany});
        QCOMPARE(plainMessages(), QStringList{kTooMany});
        // When the answer is too long, nothing from it is added and the earlier row remains.
        QCOMPARE(rows(), QStringList{existing});
    }
}

// Rows are not checked against each other: the same path added twice gives two rows.
void Form2CommandsTest::addSameFileTwiceGivesTwoRows() {
    const QString path = writeWav("wav/a.wav", CanonicalWav(Ramp(100, 1)));
    addRows({path, path});
    QCOMPARE(rows(), (QStringList{path, path}));
    QVERIFY(port_->messageTexts().isEmpty());
}

void Form2CommandsTest::pickFileToMixWith_data() {
    QTest::addColumn<bool>("addFirst");
    QTest::addColumn<QStringList>("answerParts");  // joined with NUL characters; "" cancels
    QTest::addColumn<QString>("expectedText1");    // "{keep}" for the text typed before
    QTest::addColumn<int>("expectedFlags");

    // The mix-file dialog asks with flags 0 until "Add WAV File(s)" has been used, and with the
    // Add's flags after that.
    QTest::newRow("cancel keeps the file") << false << QStringList{""} << "{keep}" << 0;
    QTest::newRow("a file, no flags set") << false << QStringList{"{F}/a.wav"} << "{F}/a.wav" << 0;
    QTest::newRow("after Add: its flags")
        << true << QStringList{"{F}/b.wav"} << "{F}/b.wav" << kAddFlags;
    // A multiple selection goes into Text1 whole, NULs included, and adds no rows.
    QTest::newRow("after Add: a multiple selection taken whole")
        << true << QStringList{"{F}", "a.wav", "b.wav"} << "{F}\1a.wav\1b.wav" << kAddFlags;
    QTest::newRow("after Add: cancel keeps the file")
        << true << QStringList{""} << "{keep}" << kAddFlags;
}

void Form2CommandsTest::pickFileToMixWith() {
    QFETCH(bool, addFirst);
    QFETCH(QStringList, answerParts);
    QFETCH(QString, expectedText1);
    QFETCH(int, expectedFlags);

    const QString a = writeWav("wav/a.wav", CanonicalWav(Ramp(100, 1)));
    writeWav("wav/b.wav", CanonicalWav(Ramp(100, 2)));
    const QString folder = file("wav");
    const QString kept = writeWav("keep/mix.wav", CanonicalWav(Ramp(100, 3)));
    Paste(window_->Text1, kept);
    if (addFirst) {
        addRows({a});
    }
    port_->openAnswers.push_back(answerParts.join(kNul).replace(QStringLiteral("{F}"), folder));

    Click(window_->PushButton2);

    // "\1" in the expected text becomes the NUL the answer was joined with.
    expectedText1.replace(QStringLiteral("{keep}"), kept)
        .replace(QStringLiteral("{F}"), folder)
        .replace(QChar(u'\1'), kNul);
    QCOMPARE(window_->Text1->text(), expectedText1);
    // Picking the file to mix with never changes the list.
    QCOMPARE(rows(), addFirst ? QStringList{a} : QStringList());
    // After an Add the Add dialog comes first, so the picker's dialog is the last one.
    const auto& dialog = port_->dialogs.back();
    QCOMPARE(dialog.kind, QStringLiteral("open"));
    QCOMPARE(dialog.request.title, QStringLiteral("Select Wave File"));
    QCOMPARE(dialog.request.filter, QStringLiteral("WAVE Files (*.wav)|*.wav"));
    QCOMPARE(dialog.request.fileName, QString());
    QCOMPARE(dialog.request.flags, expectedFlags);
    QVERIFY(port_->messageTexts().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Add All WAV File(s) In Folder

QString Form2CommandsTest::makeTree() const {
    // By name the tree holds files found and files skipped: "~" names, dot-named files, a folder
    // named like a WAV, nested folders, a link and a FIFO.
    const Bytes wav = CanonicalWav(Ramp(64, 1));
    for (const char* name :
         {"tree/a.wav", "tree/b.txt", "tree/~c.wav", "tree/.hidden.wav", "tree/noext",
          "tree/folder.wav/inner.wav", "tree/A/deep/x.wav", "tree/B/y.wav", "tree/B/notes.txt",
          "tree/B/~draft.txt", "tree/.dot/z.wav"}) {
        writeWav(name, wav);
    }
    // A hidden link is hidden + archive + alias, not exactly hidden + archive.
    stdfs::create_symlink("a.wav", files_->path() / "tree/.link.wav");
    // Matches every pattern by name but cannot be opened as a file.
    if (::mkfifo(files_->file("tree/pipe.wav").c_str(), 0644) != 0) {
        return QString();
    }
    return file("tree");
}

void Form2CommandsTest::addAllInFolder_data() {
    // The new rows, relative to the tree, level by level; the order inside one folder is the
    // file system's, so each level is compared as a set.
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QList<QStringList>>("levels");

    // Rows come level by level: the chosen folder's own files first, then one level down, and so
    // on; "~" names, .hidden.wav and pipe.wav are never added.
    QTest::newRow("wav") << "wav"
                         << QList<QStringList>{{"a.wav", ".link.wav"},
                                               {"folder.wav/inner.wav", "B/y.wav", ".dot/z.wav"},
                                               {"A/deep/x.wav"}};
    // "*" also takes files with no extension, such as noext.
    QTest::newRow("every file") << "*"
                                << QList<QStringList>{{"a.wav", ".link.wav", "b.txt", "noext"},
                                                      {"folder.wav/inner.wav", "B/y.wav",
                                                       "B/notes.txt", ".dot/z.wav"},
                                                      {"A/deep/x.wav"}};
    QTest::newRow("txt") << "txt" << QList<QStringList>{{"b.txt"}, {"B/notes.txt"}};
    // The extension is matched without its dot, so ".wav" finds nothing.
    QTest::newRow("dot wav finds nothing") << ".wav" << QList<QStringList>{};
    QTest::newRow("no such extension") << "mp3" << QList<QStringList>{};
}

void Form2CommandsTest::addAllInFolder() {
    QFETCH(QString, extension);
    QFETCH(QList<QStringList>, levels);

    const QString tree = makeTree();
    QVERIFY(!tree.isEmpty());
    QList<int> pointerAtEachRow;
    // Records the pointer each time a row arrives; every entry must show busy.
    const auto watch =
        QObject::connect(window_->ListView1->model(), &QAbstractItemModel::rowsInserted,
                         window_.data(), [&] { pointerAtEachRow << window_->pointer().value(); });
    // A custom pointer set beforehand must still end as the default.
    window_->pointer().set(tessaloom::kPointerCustom);
    port_->inputAnswers.push_back(extension);
    port_->folderAnswers.push_back(tree);

    Click(window_->PushButton4);
    QObject::disconnect(watch);

    QStringList actual = rows();
    QStringList expected;
    qsizetype at = 0;
    // Each level's slice of the actual rows is sorted so that order within a folder does not
    // matter; if too few rows arrived the sort is skipped and QCOMPARE reports the difference.
    for (QStringList level : levels) {
        for (QString& name : level) {
            name = tree + QLatin1Char('/') + name;
        }
        std::sort(level.begin(), level.end());
        expected += level;
        if (at + level.size() <= actual.size()) {
            std::sort(actual.begin() + at, actual.begin() + at + level.size());
        }
        at += level.size();
    }
    QCOMPARE(actual, expected);
    QCOMPARE(pointerAtEachRow, QList<int>(expected.size(), tessaloom::kPointerBusy));
    QCOMPARE(window_->pointer().value(), tessaloom::kPointerDefault);
    QVERIFY(port_->messageTexts().isEmpty());
    // A completed Add All stores both answers.
    QCOMPARE(Stored(QStringLiteral("Extension")), std::optional<QString>(extension));
    QCOMPARE(Stored(QStringLiteral("LastFolder")), std::optional<QString>(tree));
}

void Form2CommandsTest::addAllCancelled_data() {
    QTest::addColumn<QString>("extensionAnswer");
    QTest::addColumn<bool>("folderAsked");
    QTest::addColumn<QString>("storedExtension");
    // A cancel at the extension ends before the folder is asked for, and neither stored value
    // changes.
    QTest::newRow("cancel at the extension") << "" << false << "mp3";
    // A cancel at the folder keeps the extension already stored, "txt", while the stored folder
    // stays "/srv/old".
    QTest::newRow("cancel at the folder") << "txt" << true << "txt";
}

void Form2CommandsTest::addAllCancelled() {
    QFETCH(QString, extensionAnswer);
    QFETCH(bool, folderAsked);
    QFETCH(QString, storedExtension);

    QVERIFY(!makeTree().isEmpty());
    // These stored values show which ones a cancel overwrites; "/srv/old" does not have to exist.
    Store(QStringLiteral("Extension"), QStringLiteral("mp3"));
    Store(QStringLiteral("LastFolder"), QStringLiteral("/srv/old"));
    port_->inputAnswers.push_back(extensionAnswer);
    if (folderAsked) {
        port_->folderAnswers.push_back(QString());
    }
    Click(window_->PushButton4);

    QStringList kinds;
    for (const auto& dialog : port_->dialogs) {
        kinds << dialog.kind;
    }
    const QStringList expectedKinds =
        folderAsked ? QStringList{"input", "folder"} : QStringList{"input"};
    QCOMPARE(kinds, expectedKinds);
    // The extension prompt starts from the stored extension.
    QCOMPARE(port_->dialogs[0].startText, QStringLiteral("mp3"));
    QCOMPARE(window_->ListView1->rowCount(), 0);
    QCOMPARE(window_->pointer().value(), tessaloom::kPointerDefault);
    QCOMPARE(Stored(QStringLiteral("Extension")), std::optional<QString>(storedExtension));
    QCOMPARE(Stored(QStringLiteral("LastFolder")), std::optional<QString>("/srv/old"));
    QVERIFY(port_->messageTexts().isEmpty());
}

void Form2CommandsTest::addAllRemembersExtensionAndFolder() {
    const QString tree = makeTree();
    QVERIFY(!tree.isEmpty());
    const QStringList once = {tree + QStringLiteral("/B/notes.txt"),
                              tree + QStringLiteral("/b.txt")};  // sorted
    for (int run = 0; run < 2; ++run) {
        port_->inputAnswers.push_back(QStringLiteral("txt"));
        port_->folderAnswers.push_back(tree);
        Click(window_->PushButton4);
    }

    QCOMPARE(static_cast<int>(port_->dialogs.size()), 4);
    const auto& firstInput = port_->dialogs[0];
    QCOMPARE(firstInput.kind, QStringLiteral("input"));
    QCOMPARE(firstInput.prompt, kExtensionPrompt + QStringLiteral(" | "));  // no title of its own
    // With nothing stored, the prompt starts at "wav" and the folder dialog starts empty; the
    // second run starts from the answers of the first.
    QCOMPARE(firstInput.startText, QStringLiteral("wav"));
    const auto& firstFolder = port_->dialogs[1];
    QCOMPARE(firstFolder.kind, QStringLiteral("folder"));
    QCOMPARE(firstFolder.prompt, kFolderTitle);
    QCOMPARE(firstFolder.startText, QString());
    const auto& secondInput = port_->dialogs[2];
    QCOMPARE(secondInput.prompt, kExtensionPrompt + QStringLiteral(" | "));
    QCOMPARE(secondInput.startText, QStringLiteral("txt"));
    const auto& secondFolder = port_->dialogs[3];
    QCOMPARE(secondFolder.prompt, kFolderTitle);
    QCOMPARE(secondFolder.startText, tree);

    // Nothing is skipped as already listed: the second run doubles every row.
    QStringList firstRun = rows().mid(0, 2);
    QStringList secondRun = rows().mid(2);
    std::sort(firstRun.begin(), firstRun.end());
    std::sort(secondRun.begin(), secondRun.end());
    QCOMPARE(window_->ListView1->rowCount(), 4);
    QCOMPARE(firstRun, once);
    QCOMPARE(secondRun, once);
    QCOMPARE(window_->pointer().value(), tessaloom::kPointerDefault);
}

// ---------------------------------------------------------------------------------------------
// Load Sample/Example WAV Files, Clear Files, the output folder

void Form2CommandsTest::loadSampleList_data() {
    // Parts "S1", "S2" (the samples beside the program), "MISSING" (a name there without a
    // file) or any other text as it is.
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QStringList>("listParts");
    QTest::addColumn<QStringList>("listedBefore");
    QTest::addColumn<QStringList>("expectedRows");
    QTest::addColumn<int>("firstAnswer");

    // A name without a file is skipped without a message.
    QTest::newRow("two samples and a missing file")
        << true << QStringList{"S1", "S2", "MISSING"} << QStringList() << QStringList{"S1", "S2"}
        << int(tessaloom::kAnswerYes);
    // An empty part is skipped.
    QTest::newRow("an empty part") << true << QStringList{"S1", "", "S2"} << QStringList()
                                   << QStringList{"S1", "S2"} << int(tessaloom::kAnswerNo);
    // A sample already listed is not added again, unlike Add All: the rows keep the first
    // occurrence's order.
    QTest::newRow("a sample listed twice") << true << QStringList{"S2", "S1", "S2"} << QStringList()
                                           << QStringList{"S2", "S1"} << int(tessaloom::kAnswerYes);
    QTest::newRow("a sample already added by hand")
        << true << QStringList{"S1", "S2"} << QStringList{"S2"} << QStringList{"S2", "S1"}
        << int(tessaloom::kAnswerNo);
    // Without a stored list, the samples shipped beside the program.
    QTest::newRow("nothing stored") << false << QStringList() << QStringList()
                                    << QStringList{"S1", "S2"} << int(tessaloom::kAnswerYes);
}

void Form2CommandsTest::loadSampleList() {
    QFETCH(bool, stored);
    QFETCH(QStringList, listParts);
    QFETCH(QStringList, listedBefore);
    QFETCH(QStringList, expectedRows);
    QFETCH(int, firstAnswer);

    auto expand = [&](QStringList parts) {
        for (QString& part : parts) {
            if (part == QLatin1String("S1")) {
                part = program() + QStringLiteral("/Samples/sample1.wav");
            } else if (part == QLatin1String("S2")) {
                part = program() + QStringLiteral("/Samples/sample2.wav");
            } else if (part == QLatin1String("MISSING")) {
                part = program() + QStringLiteral("/Samples/missing.wav");
            }
        }
        return parts;
    };
    if (stored) {
        // The list is stored under "Snapshot" in the scrambled form the window reads, as parts
        // joined with "|".
        Store(QStringLiteral("Snapshot"),
              tessaloom::ScrambleText(expand(listParts).join(QLatin1Char('|')),
                                      QStringLiteral("brindlex")));
    }
    addRows(expand(listedBefore));
    // The first question is answered with the row's answer and the second with No.
    port_->answers = {firstAnswer, tessaloom::kAnswerNo};

    Click(window_->PushButton5);
    QCOMPARE(rows(), expand(expectedRows));
    // A second load adds nothing, because every sample is already listed.
    Click(window_->PushButton5);
    QCOMPARE(rows(), expand(expectedRows));

    QCOMPARE(static_cast<int>(port_->messages.size()), 2);
    for (const auto& message : port_->messages) {
        QCOMPARE(message.text, kSamplesQuestion);
        QCOMPARE(message.style, int(tessaloom::kYesNo));
        QCOMPARE(message.caption, QString());
    }
    // Only a Yes opens the Samples folder, given with its trailing separator.
    QCOMPARE(port_->openedFolders, firstAnswer == tessaloom::kAnswerYes
                                       ? QStringList{program() + QStringLiteral("/Samples/")}
                                       : QStringList());
    QCOMPARE(window_->Text1->text(), program() + QStringLiteral("/Samples2/constant.wav"));
    // Loading neither writes nor removes the stored list.
    QCOMPARE(Stored(QStringLiteral("Snapshot")).has_value(), stored);
}

// With no list stored, the shipped samples are listed from the files beside the program, whose
// folder may be named in any script; nothing is written to the store.
void Form2CommandsTest::sampleListOfAProgramFolderNamedInCyrillic() {
    // A window of its own, made here and not shown, whose program folder exists only under this
    // Cyrillic name.
    TempFolder place;
    const QString program =
        Q(place.path().string()) + QStringLiteral("/") + QString::fromUtf8("Программа Тессалум");
    for (const char* name : {"Samples/sample1.wav", "Samples/sample2.wav"}) {
        const stdfs::path path = stdfs::path(S(program + QLatin1Char('/') + QLatin1String(name)));
        stdfs::create_directories(path.parent_path());
        // The UTF-8 bytes of S() are used directly as the file name, so the folder on disk has the
        // Cyrillic name.
        const Bytes bytes = CanonicalWav(Ramp(100, 1));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    QPointer<Form2> window =
        new Form2(tessaloom::WindowServices{port_.get(), tessaloom::MergeWave, program}, nullptr);
    port_->answers = {tessaloom::kAnswerNo};

    Click(window->PushButton5);

    QStringList listed;
    for (int position = 1; position <= window->ListView1->rowCount(); ++position) {
        listed << window->ListView1->rowText(position);
    }
    QCOMPARE(listed, (QStringList{program + QStringLiteral("/Samples/sample1.wav"),
                                  program + QStringLiteral("/Samples/sample2.wav")}));
    QCOMPARE(window->Text1->text(), program + QStringLiteral("/Samples2/constant.wav"));
    QVERIFY(!Stored(QStringLiteral("Snapshot")).has_value());
    // cleanup deletes only window_, so this window is deleted here.
    delete window.data();
}

void Form2CommandsTest::clearFiles_data() {
    QTest::addColumn<int>("pointer");
    QTest::addColumn<int>("rowsLeft");
    // Clear empties the list unless the pointer is busy; Text1 is emptied in every case.
    QTest::newRow("idle") << int(tessaloom::kPointerDefault) << 0;
    QTest::newRow("custom pointer") << int(tessaloom::kPointerCustom) << 0;
    QTest::newRow("busy") << int(tessaloom::kPointerBusy) << 2;
}

void Form2CommandsTest::clearFiles() {
    QFETCH(int, pointer);
    QFETCH(int, rowsLeft);
    const QString a = writeWav("wav/a.wav", CanonicalWav(Ramp(100, 1)));
    const QString b = writeWav("wav/b.wav", CanonicalWav(Ramp(100, 2)));
    addRows({a, b});
    // Text1 is filled first to show that Clear also empties the file to mix with.
    Paste(window_->Text1, a);
    window_->pointer().set(pointer);

    Click(window_->PushButton6);

    QCOMPARE(rows(), (QStringList{a, b}.mid(0, rowsLeft)));
    QCOMPARE(window_->Text1->text(), QString());
    // Clear leaves the pointer as it found it.
    QCOMPARE(window_->pointer().value(), pointer);
    // The pointer goes back to default before cleanup deletes the window.
    window_->pointer().set(tessaloom::kPointerDefault);
}

void Form2CommandsTest::pickOutputFolder_data() {
    QTest::addColumn<QString>("storedStart");  // "" = nothing stored
    QTest::addColumn<QString>("answer");       // "" = cancel
    QTest::addColumn<QString>("expectedText2");
    QTest::addColumn<QString>("expectedStored");

    // "/" stays "/" both in the box and in the store.
    QTest::newRow("the root") << ""
                              << "/"
                              << "/"
                              << "/";
    // The box gets one trailing separator; the stored folder is kept without one.
    QTest::newRow("a folder") << "/srv/old"
                              << "/tmp/x"
                              << "/tmp/x/"
                              << "/tmp/x";
    QTest::newRow("a folder given with its separator") << "/srv/old"
                                                       << "/tmp/x/"
                                                       << "/tmp/x/"
                                                       << "/tmp/x";
    // A cancel keeps the box's text and the stored folder.
    QTest::newRow("cancel") << "/srv/old"
                            << ""
                            << "/keep/"
                            << "/srv/old";
    QTest::newRow("cancel with nothing stored") << ""
                                                << ""
                                                << "/keep/"
                                                << "";
}

void Form2CommandsTest::pickOutputFolder() {
    QFETCH(QString, storedStart);
    QFETCH(QString, answer);
    QFETCH(QString, expectedText2);
    QFETCH(QString, expectedStored);

    if (!storedStart.isEmpty()) {
        Store(QStringLiteral("LastFolderDot"), storedStart);
    }
    // The cancel rows expect this pasted text both in the box and in the store under "Form2Text2".
    Paste(window_->Text2, QStringLiteral("/keep/"));
    port_->folderAnswers.push_back(answer);

    Click(window_->PushButton8);

    QCOMPARE(window_->Text2->text(), expectedText2);
    QCOMPARE(Stored(QStringLiteral("Form2Text2")), std::optional<QString>(expectedText2));
    QCOMPARE(Stored(QStringLiteral("LastFolderDot")).value_or(QString()), expectedStored);
    QCOMPARE(static_cast<int>(port_->dialogs.size()), 1);
    QCOMPARE(port_->dialogs[0].kind, QStringLiteral("folder"));
    QCOMPARE(port_->dialogs[0].prompt, kFolderTitle);
    // The folder dialog starts at the stored "LastFolderDot", or empty if nothing is stored.
    QCOMPARE(port_->dialogs[0].startText, storedStart);
    QVERIFY(port_->messageTexts().isEmpty());
}

int main(int argc, char** argv) {
    return tessaloom::testing::RunWindowTests<Form2CommandsTest>(argc, argv);
}

#include "form2_commands_test.moc"
