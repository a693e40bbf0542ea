// Tests of the ways into the batch window beside its buttons: files and folders dragged onto the
// list (real QMimeData with file URLs, delivered as the drag manager delivers them), the rows'
// context menu ("Preview mix", "Play", "Open containing folder"), double-click on a row and F5,
// which open the preview window on a row's file and the file to mix with. Dialogs are
// answered by a scripted port; settings go to the real store in the temporary configuration
// folder that main() sets up; every file is a real file in a temporary folder.
#include <sys/stat.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/merge_wave.h"
#include "file_drop_support.h"
#include "file_menu_support.h"
#include "scripted_port.h"
#include "ui/batch/form2.h"
#include "ui/common/window_services.h"
#include "wav_fixture.h"
#include "window_test_support.h"

namespace form2_drop_and_menu {

namespace stdfs = std::filesystem;
using tessaloom::Form2;
using tessaloom::testing::CanonicalWav;
using tessaloom::testing::Choose;
using tessaloom::testing::DragAndDrop;
using tessaloom::testing::DragOffer;
using tessaloom::testing::DragResult;
using tessaloom::testing::EntryTexts;
using tessaloom::testing::FileUrls;
using tessaloom::testing::OpenMenu;
using tessaloom::testing::PreviewFiles;
using tessaloom::testing::Ramp;
using tessaloom::testing::ReportsIntoPort;
using tessaloom::testing::RightClick;
using tessaloom::testing::ScriptedPort;
using tessaloom::testing::ShownPreview;
using tessaloom::testing::Stored;
using tessaloom::testing::TempFolder;

// The exact question the folder command asks for an extension. The drop test compares the first "
// | "-separated part of a recorded prompt with it, so any change to the wording must be made here
// as well.
const QString kExtensionPrompt = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc "
    "files, etc.)");
// Setting keys the folder command reads and writes. Stored returns an empty optional for a key
// that was never written, which is how the file-only drops show they touch no setting.
const QString kExtensionKey = QStringLiteral("Extension");
const QString kLastFolderKey = QStringLiteral("LastFolder");

// QTest delivers the press and release straight to the button, so the test reads rows and the
// port's records right after the call.
void Click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// How the selected rows are removed.
enum class RemoveBy { DeleteKey, MenuOnSelectedRow, MenuOnOtherRow };

}  // namespace form2_drop_and_menu

// QTest::addColumn<RemoveBy> and QFETCH need the enum registered with Qt's meta-type system. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(form2_drop_and_menu::RemoveBy)

using namespace form2_drop_and_menu;

// Each test function row gets a fresh batch window on a scripted port, and two temporary folders:
// one for the program and one for the files dropped or picked.
class Form2DropAndMenuTest : public QObject {
    Q_OBJECT

  private slots:
    // init clears the store and builds the port, folders and a shown window for every data row.
    // cleanup tears them down and fails the row on any error report or unexpected dialog.
    void init();
    void cleanup();

    void dropFiles_data();
    void dropFiles();
    void dropTakesACopyNeverAMove_data();
    void dropTakesACopyNeverAMove();
    void dropFolderAddsWhatAddAllAdds_data();
    void dropFolderAddsWhatAddAllAdds();
    void dropOfFoldersAndFilesAsksTheExtensionOnce();
    void dropFolderCancelledAtTheExtension();
    void fileGoneBeforeItIsAddedIsRefusedAsTheButtonRefusesIt();

    void rowMenuOpensTheRowsFolder();
    void noMenuOffTheRows();
    void removeSelectedRows_data();
    void removeSelectedRows();
    void rowMenuPreviewsAndPlaysTheRowWithTheFileToMixWith_data();
    void rowMenuPreviewsAndPlaysTheRowWithTheFileToMixWith();
    void doubleClickPreviewsTheRow();
    void f5PreviewsTheSelectedRow_data();
    void f5PreviewsTheSelectedRow();

  private:
    // A path in the test's folder (nothing is made).
    QString file(const QString& relative) const {
        // Joins the name onto files_'s folder; the file is made only through make.
        return QString::fromStdString(files_->file(relative.toStdString()));
    }
    QStringList files(const QStringList& relative) const {
        QStringList paths;
        for (const QString& name : relative) {
            paths << file(name);
        }
        return paths;
    }
    // Makes the fixture a name stands for: "*.txt" a text file, "pipe.wav" a FIFO, "link.wav"
    // a link to a.wav, "broken.wav" a link to nothing, "gone.wav" nothing; any other name a
    // WAV file (folders on the way are made).
    bool make(const QString& relative) const;
    // The tree of the folder tests; returns its root, or empty text when it cannot be made.
    QString makeTree() const;
    QStringList rows() const {
        QStringList texts;
        // rowText counts rows from 1, so the loop runs from 1 to rowCount inclusive.
        for (int position = 1; position <= window_->ListView1->rowCount(); ++position) {
            texts << window_->ListView1->rowText(position);
        }
        return texts;
    }
    // Drags the files onto the list, then lets the window add them (it adds once the drop has
    // ended).
    DragResult dropOnList(const QStringList& paths, DragOffer offer = {}, bool dropAnyway = false) {
        // dropAnyway lets a drag the list refused still be released on it, to check the drop
        // handler on its own.
        const DragResult result =
            DragAndDrop(window_->ListView1, FileUrls(paths), offer, dropAnyway);
        // The window adds the files only after the drop has ended, so the pending events must run
        // before the rows are read.
        QCoreApplication::processEvents();
        return result;
    }

    // Lists a.wav and sub/b.wav through "Add WAV File(s)" and picks mix.wav as the file to mix
    // with through its "...".
    void fillList() {
        // mix.wav is made but never listed; it is only the file to mix with.
        for (const char* name : {"a.wav", "sub/b.wav", "mix.wav"}) {
            QVERIFY(make(QString::fromLatin1(name)));
        }
        for (const char* name : {"a.wav", "sub/b.wav"}) {
            // Each click of the add button takes the next answer from openAnswers, so the answer
            // is queued before its click.
            port_->openAnswers.push_back(file(QString::fromLatin1(name)));
            Click(window_->PushButton3);
        }
        // The "..." button takes its answer from the same queue, so its answer is queued only
        // after both rows are in.
        port_->openAnswers.push_back(file(QStringLiteral("mix.wav")));
        Click(window_->PushButton2);
        // sub/b.wav is the second row, which lets the menu tests show that the path of a subfolder
        // reaches the preview and "Open containing folder".
        QCOMPARE(rows(), files({"a.wav", "sub/b.wav"}));
        QCOMPARE(window_->Text1->text(), file(QStringLiteral("mix.wav")));
    }
    QPoint rowCentre(int position) const {
        // topLevelItem counts from 0, hence position - 1. visualItemRect is in viewport
        // coordinates, which matches clicks and drags sent to viewport().
        return window_->ListView1->visualItemRect(window_->ListView1->topLevelItem(position - 1))
            .center();
    }

    std::unique_ptr<ScriptedPort> port_;
    // reports_ sends error reports into *port_, so it has to go before port_ does; cleanup resets
    // them in that order.
    std::unique_ptr<ReportsIntoPort> reports_;
    std::unique_ptr<TempFolder> program_;
    std::unique_ptr<TempFolder> files_;
    // A QPointer, so window_ reads as null if the window has already been deleted.
    QPointer<Form2> window_;
};

// The result reflects only mkfifo for "pipe.wav" and is true in every other case, so a failed FIFO
// is the one fixture failure a test sees.
bool Form2DropAndMenuTest::make(const QString& relative) const {
    const std::string path = files_->file(relative.toStdString());
    // create_directories makes "sub" for "sub/b.wav". For a top-level name the parent is the
    // temporary folder itself, which already exists.
    stdfs::create_directories(stdfs::path(path).parent_path());
    if (relative.endsWith(QLatin1String(".txt"))) {
        files_->write(relative.toStdString(), {'n', 'o', 't', 'e', '\n'});
    } else if (relative == QLatin1String("pipe.wav")) {
        return ::mkfifo(path.c_str(), 0644) == 0;
    } else if (relative == QLatin1String("link.wav")) {
        // The link's target is the relative "a.wav", so it resolves next to the link. a.wav is
        // made first so the link points at a real WAV file.
        make(QStringLiteral("a.wav"));
        stdfs::create_symlink("a.wav", path);
    } else if (relative == QLatin1String("broken.wav")) {
        // The target name is never made, so the link dangles.
        stdfs::create_symlink("nothing-here.wav", path);
    } else if (relative != QLatin1String("gone.wav")) {
        // Every other name gets the same small valid WAV file.
        files_->write(relative.toStdString(), CanonicalWav(Ramp(64, 3)));
    }
    return true;
}

QString Form2DropAndMenuTest::makeTree() const {
    // The tree mixes WAV files at several depths with text files and names starting "~" and ".";
    // the folder tests name a sample of them as added or left out.
    for (const char* name : {"tree/a.wav", "tree/b.txt", "tree/~c.wav", "tree/.hidden.wav",
                             "tree/A/deep/x.wav", "tree/B/y.wav", "tree/B/notes.txt"}) {
        make(QString::fromLatin1(name));
    }
    // The FIFO is made here and not through make, because make only recognises the exact name
    // "pipe.wav"; "tree/pipe.wav" would become an ordinary WAV file there.
    if (::mkfifo(files_->file("tree/pipe.wav").c_str(), 0644) != 0) {
        return QString();
    }
    return file(QStringLiteral("tree"));
}

void Form2DropAndMenuTest::init() {
    // Each row starts from a store without Extension or LastFolder, as the checks on Stored
    // assume.
    tessaloom::testing::ClearStore();
    port_ = std::make_unique<ScriptedPort>();
    reports_ = std::make_unique<ReportsIntoPort>(*port_);
    program_ = std::make_unique<TempFolder>();
    files_ = std::make_unique<TempFolder>();
    // Built without a parent, so the window is top-level on its own. The program folder is kept
    // apart from files_ so listing the test's folder never meets program files.
    window_ = new Form2(tessaloom::WindowServices{port_.get(), tessaloom::MergeWave,
                                                  QString::fromStdString(program_->path())},
                        nullptr);
    window_->show();
    // Drags, clicks and rowCentre need the window laid out on screen before a test starts.
    QVERIFY(QTest::qWaitForWindowExposed(window_));
}

void Form2DropAndMenuTest::cleanup() {
    // The preview window is closed first, so it does not outlive the batch window that opened it.
    tessaloom::testing::ClosePreview();
    // The unexpected dialogs and the reports are copied out now, because both live in the port,
    // which is destroyed below.
    const QStringList unexpected = port_->unexpected;
    const auto reports = tessaloom::testing::Reports(*port_);
    delete window_.data();
    // Objects the window handed to deleteLater, such as a context menu, are destroyed here, while
    // the port they may use still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // reports_ holds a reference to *port_, so it is reset before port_.
    reports_.reset();
    port_.reset();
    program_.reset();
    files_.reset();
    // The checks come after teardown, so a failing row still frees the window and the folders. The
    // message is the first report's text.
    QVERIFY2(reports.empty(), reports.empty() ? "" : qPrintable(reports.front().text));
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QStringLiteral(", "))));
}

// Each row names files made by make, whether the drag is accepted, the rows expected, and the one
// message expected (empty for none).
void Form2DropAndMenuTest::dropFiles_data() {
    // "{}" in a message stands for the test's folder.
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QString>("message");

    QTest::newRow("one WAV file") << QStringList{"a.wav"} << true << QStringList{"a.wav"} << "";
    QTest::newRow("WAV files in the order dropped")
        << QStringList{"b.wav", "a.wav", "sub/c.wav"} << true
        << QStringList{"b.wav", "a.wav", "sub/c.wav"} << "";
    QTest::newRow("extension in capitals")
        << QStringList{"TAKE.WAV"} << true << QStringList{"TAKE.WAV"} << "";
    QTest::newRow("link to a WAV file")
        << QStringList{"link.wav"} << true << QStringList{"link.wav"} << "";
    // Duplicates are kept: dropping a.wav twice lists it twice.
    QTest::newRow("one file twice gives two rows, as the button does")
        << QStringList{"a.wav", "a.wav"} << true << QStringList{"a.wav", "a.wav"} << "";
    QTest::newRow("text file refused") << QStringList{"notes.txt"} << false << QStringList{} << "";
    QTest::newRow("FIFO named .wav refused")
        << QStringList{"pipe.wav"} << false << QStringList{} << "";
    QTest::newRow("missing file refused")
        << QStringList{"gone.wav"} << false << QStringList{} << "";
    QTest::newRow("broken link refused")
        << QStringList{"broken.wav"} << false << QStringList{} << "";
    // One WAV file is enough for the whole drag to be accepted. The other file is then named in a
    // message instead of refusing the drop.
    QTest::newRow("a WAV file and one other")
        << QStringList{"a.wav", "notes.txt"} << true << QStringList{"a.wav"}
        << "{}/notes.txt\r\rwas not added because it is not a WAV file.";
    QTest::newRow("WAV files among others")
        << QStringList{"notes.txt", "a.wav", "pipe.wav", "b.wav"} << true
        << QStringList{"a.wav", "b.wav"}
        << "{}/notes.txt\r{}/pipe.wav\r\rwere not added because they are not WAV files.";
    // Twelve non-WAV files give ten named paths followed by "(and 2 more)", since only the first
    // ten are listed.
    QTest::newRow("many others: the first ten are named")
        << QStringList{"a.wav",  "01.txt", "02.txt", "03.txt", "04.txt", "05.txt", "06.txt",
                       "07.txt", "08.txt", "09.txt", "10.txt", "11.txt", "12.txt"}
        << true << QStringList{"a.wav"}
        << "{}/01.txt\r{}/02.txt\r{}/03.txt\r{}/04.txt\r{}/05.txt\r{}/06.txt\r{}/07.txt\r"
           "{}/08.txt\r{}/09.txt\r{}/10.txt\r(and 2 more)\r\r"
           "were not added because they are not WAV files.";
}

void Form2DropAndMenuTest::dropFiles() {
    QFETCH(QStringList, dropped);
    QFETCH(bool, accepted);
    QFETCH(QStringList, added);
    QFETCH(QString, message);
    for (const QString& name : dropped) {
        QVERIFY(make(name));
    }

    // A refused drag is dropped anyway, to show that the drop itself is checked.
    const DragResult result = dropOnList(files(dropped), {}, !accepted);

    // Item views take drops on their viewport, so that is where the drag lands.
    QCOMPARE(result.receiver, window_->ListView1->viewport());
    QCOMPARE(result.entered, accepted);
    // An accepted drop of files is always taken as a copy; a refused one ends with no action.
    QCOMPARE(result.action, accepted ? Qt::CopyAction : Qt::IgnoreAction);
    QCOMPARE(rows(), files(added));
    // "{}" is replaced by the test folder's real path before the comparison.
    const QStringList expectedMessages =
        message.isEmpty() ? QStringList{}
                          : QStringList{QString(message).replace(
                                QStringLiteral("{}"), QString::fromStdString(files_->path()))};
    QCOMPARE(port_->messageTexts(), expectedMessages);
    // Dropping files asks nothing, unlike the add button with its file dialog.
    QVERIFY(port_->dialogs.empty());
    // "Add WAV File(s)" stores nothing.
    QCOMPARE(Stored(kExtensionKey), std::optional<QString>());
    QCOMPARE(Stored(kLastFolderKey), std::optional<QString>());
}

// Flag values are kept as ints, because QFlags types are not registered as data columns.
void Form2DropAndMenuTest::dropTakesACopyNeverAMove_data() {
    QTest::addColumn<int>("possible");
    QTest::addColumn<int>("keys");
    QTest::addColumn<int>("proposed");
    QTest::addColumn<int>("action");

    const int copy = Qt::CopyAction;
    const int move = Qt::MoveAction;
    const int link = Qt::LinkAction;
    const int none = Qt::IgnoreAction;
    QTest::newRow("copy offered") << copy << int(Qt::NoModifier) << copy << copy;
    // Shift makes the drag propose a move; the window answers with a copy, as long as copy is
    // among the possible actions.
    QTest::newRow("move proposed, copy offered")
        << (copy | move) << int(Qt::ShiftModifier) << move << copy;
    // When only a link is offered, the list accepts it as a link and still adds the file.
    QTest::newRow("link only") << link << int(Qt::NoModifier) << link << link;
    // When only a move is offered, the drop is refused and no row appears.
    QTest::newRow("move only: refused") << move << int(Qt::NoModifier) << move << none;
}

void Form2DropAndMenuTest::dropTakesACopyNeverAMove() {
    QFETCH(int, possible);
    QFETCH(int, keys);
    QFETCH(int, proposed);
    QFETCH(int, action);
    QVERIFY(make(QStringLiteral("a.wav")));

    const DragResult result = dropOnList({file(QStringLiteral("a.wav"))},
                                         {Qt::DropActions(possible), Qt::KeyboardModifiers(keys)});

    // The proposed action is the drag source's wish, recorded before the window answers it.
    QCOMPARE(int(result.proposed), proposed);
    QCOMPARE(int(result.action), action);
    QCOMPARE(rows(), action == Qt::IgnoreAction ? QStringList{}
                                                : QStringList{file(QStringLiteral("a.wav"))});
}

// someAdded and someLeftOut are samples checked against the button's result; the two ways must
// otherwise give identical rows.
void Form2DropAndMenuTest::dropFolderAddsWhatAddAllAdds_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("someAdded");
    QTest::addColumn<QStringList>("someLeftOut");
    // With "wav", the FIFO and the "~" name are left out even though they end in .wav.
    QTest::newRow("wav") << "wav" << QStringList{"tree/a.wav", "tree/A/deep/x.wav"}
                         << QStringList{"tree/b.txt", "tree/pipe.wav", "tree/~c.wav"};
    // "*" takes the text files too, but still not the FIFO or the "~" name.
    QTest::newRow("every file") << "*" << QStringList{"tree/a.wav", "tree/B/notes.txt"}
                                << QStringList{"tree/pipe.wav", "tree/~c.wav"};
}

void Form2DropAndMenuTest::dropFolderAddsWhatAddAllAdds() {
    QFETCH(QString, extension);
    QFETCH(QStringList, someAdded);
    QFETCH(QStringList, someLeftOut);
    const QString tree = makeTree();
    QVERIFY(!tree.isEmpty());

    // First through the button.
    tessaloom::testing::Store(kExtensionKey, QStringLiteral("mp3"));
    // The button asks the extension first, then the folder, taking one queued answer each.
    port_->inputAnswers.push_back(extension);
    port_->folderAnswers.push_back(tree);
    Click(window_->PushButton4);
    const QStringList byButton = rows();
    const auto extensionByButton = Stored(kExtensionKey);
    const auto folderByButton = Stored(kLastFolderKey);
    // Exactly two dialogs: the extension question and the folder question.
    QCOMPARE(port_->dialogs.size(), std::size_t{2});
    // The extension question is kept to compare its prompt with the one the drop asks.
    const tessaloom::testing::RecordedDialog questionByButton = port_->dialogs.front();

    // Then the same folder dropped on an empty list, from the same settings.
    Click(window_->PushButton6);
    // PushButton6 empties the list, so the drop's rows can be compared with the button's from
    // scratch.
    QCOMPARE(window_->ListView1->rowCount(), 0);
    // The button wrote Extension and LastFolder. The store is put back as it was before the click,
    // so both ways start from the same settings.
    tessaloom::testing::ClearStore();
    tessaloom::testing::Store(kExtensionKey, QStringLiteral("mp3"));
    port_->dialogs.clear();
    // Only an extension answer is queued: the dropped folder takes the place of the folder dialog.
    port_->inputAnswers.push_back(extension);
    // DragAndDrop is called directly, without processEvents, so the test can check that no dialog
    // opens before the drop returns.
    const DragResult result = DragAndDrop(window_->ListView1, FileUrls({tree}));
    QCOMPARE(result.action, Qt::CopyAction);
    // Nothing is asked while the drop is under way: the drag source waits for it.
    QVERIFY(port_->dialogs.empty());
    // The deferred add runs now, asking the queued extension question.
    QCoreApplication::processEvents();

    QCOMPARE(rows(), byButton);
    for (const QString& name : someAdded) {
        QVERIFY2(byButton.contains(file(name)), qPrintable(name));
    }
    for (const QString& name : someLeftOut) {
        QVERIFY2(!byButton.contains(file(name)), qPrintable(name));
    }
    // The drop stores the same extension and folder as the button did.
    QCOMPARE(Stored(kExtensionKey), extensionByButton);
    QCOMPARE(Stored(kExtensionKey), std::optional<QString>(extension));
    QCOMPARE(Stored(kLastFolderKey), folderByButton);
    QCOMPARE(Stored(kLastFolderKey), std::optional<QString>(tree));
    // The one question is the button's, with the stored extension as its answer; no folder is
    // asked for.
    QCOMPARE(port_->dialogs.size(), std::size_t{1});
    QCOMPARE(port_->dialogs[0].kind, QStringLiteral("input"));
    QCOMPARE(port_->dialogs[0].prompt, questionByButton.prompt);
    QCOMPARE(port_->dialogs[0].prompt.section(QStringLiteral(" | "), 0, 0), kExtensionPrompt);
    // The question offers the stored extension "mp3" as its starting text.
    QCOMPARE(port_->dialogs[0].startText, QStringLiteral("mp3"));
    // The pointer ends at its default after the folder is added.
    QCOMPARE(window_->pointer().value(), tessaloom::kPointerDefault);
    QVERIFY(port_->messageTexts().isEmpty());
}

// Folders B and A are dropped around a file. The extension is asked once for both folders, and the
// rows follow the order dropped: B's y.wav, a.wav, then A's deep/x.wav. notes.txt is left out by
// "wav".
void Form2DropAndMenuTest::dropOfFoldersAndFilesAsksTheExtensionOnce() {
    const QString tree = makeTree();
    QVERIFY(!tree.isEmpty());
    QVERIFY(make(QStringLiteral("a.wav")));
    port_->inputAnswers.push_back(QStringLiteral("wav"));

    const DragResult result = dropOnList(
        {tree + QStringLiteral("/B"), file(QStringLiteral("a.wav")), tree + QStringLiteral("/A")});

    QCOMPARE(result.action, Qt::CopyAction);
    QCOMPARE(rows(), files({"tree/B/y.wav", "a.wav", "tree/A/deep/x.wav"}));
    QCOMPARE(port_->dialogs.size(), std::size_t{1});
    // LastFolder ends as the last folder dropped, tree/A.
    QCOMPARE(Stored(kLastFolderKey), std::optional<QString>(tree + QStringLiteral("/A")));
}

void Form2DropAndMenuTest::dropFolderCancelledAtTheExtension() {
    const QString tree = makeTree();
    QVERIFY(!tree.isEmpty());
    QVERIFY(make(QStringLiteral("a.wav")));
    tessaloom::testing::Store(kExtensionKey, QStringLiteral("mp3"));
    tessaloom::testing::Store(kLastFolderKey, QStringLiteral("/srv/old"));
    // An empty answer, which ends the folder part of the drop.
    port_->inputAnswers.push_back(QString());

    dropOnList({tree, file(QStringLiteral("a.wav"))});

    // The file dropped beside the folder is still added; only the folder's files are skipped.
    QCOMPARE(rows(), QStringList{file(QStringLiteral("a.wav"))});
    QCOMPARE(port_->dialogs.size(), std::size_t{1});
    // A cancelled question leaves both settings as they were.
    QCOMPARE(Stored(kExtensionKey), std::optional<QString>("mp3"));
    QCOMPARE(Stored(kLastFolderKey), std::optional<QString>("/srv/old"));
}

void Form2DropAndMenuTest::fileGoneBeforeItIsAddedIsRefusedAsTheButtonRefusesIt() {
    QVERIFY(make(QStringLiteral("a.wav")));
    const QString path = file(QStringLiteral("a.wav"));

    // The drag is accepted while the file still exists.
    const DragResult result = DragAndDrop(window_->ListView1, FileUrls({path}));
    QCOMPARE(result.action, Qt::CopyAction);
    // The file is removed after the drop has ended but before the deferred add runs.
    QVERIFY(stdfs::remove(path.toStdString()));
    QCoreApplication::processEvents();

    QCOMPARE(rows(), QStringList{});
    // The message is the one the add button gives for a file it cannot take.
    QCOMPARE(port_->messageTexts(),
             QStringList{path + QStringLiteral("\r\rwas not added because it has bad characters "
                                               "in the filename.")});
}

void Form2DropAndMenuTest::rowMenuOpensTheRowsFolder() {
    fillList();

    // A right-click on row 2 selects that row and opens the row menu.
    QMenu* menu = RightClick(window_->ListView1->viewport(), rowCentre(2));

    QVERIFY(menu != nullptr);
    // "-" stands for the separator before "Remove from list".
    QCOMPARE(EntryTexts(menu), (QStringList{"Preview mix", "Play", "Open containing folder", "-",
                                            "Remove from list"}));
    // The row the menu is for is the selected one.
    QCOMPARE(window_->selectedRowText(), file(QStringLiteral("sub/b.wav")));
    QVERIFY(Choose(menu, QStringLiteral("Open containing folder")));
    // The folder is handed to the port with a trailing separator.
    QCOMPARE(port_->openedFolders, QStringList{file(QStringLiteral("sub")) + QLatin1Char('/')});
    // Choosing an entry closes the menu.
    QCOMPARE(OpenMenu(), nullptr);
}

void Form2DropAndMenuTest::noMenuOffTheRows() {
    fillList();
    // A point near the bottom of the viewport, below the two rows. The itemAt check proves it
    // misses every row, so a null result means the window refused the menu, not that the click hit
    // a row.
    const QPoint below(5, window_->ListView1->viewport()->height() - 5);
    QCOMPARE(window_->ListView1->itemAt(below), nullptr);

    QCOMPARE(RightClick(window_->ListView1->viewport(), below), nullptr);
}

void Form2DropAndMenuTest::removeSelectedRows_data() {
    QTest::addColumn<RemoveBy>("by");
    // Unused for DeleteKey, which opens no menu.
    QTest::addColumn<int>("clicked");  // the row the menu is opened on
    QTest::addColumn<QStringList>("remaining");

    QTest::newRow("Delete on the list")
        << RemoveBy::DeleteKey << 0 << QStringList{"a.wav", "c.wav"};
    QTest::newRow("menu on a selected row")
        << RemoveBy::MenuOnSelectedRow << 4 << QStringList{"a.wav", "c.wav"};
    // On a row outside the selection, the menu acts on that row alone, so only a.wav goes and rows
    // 2 and 4 stay.
    QTest::newRow("menu on a row not selected: that row alone")
        << RemoveBy::MenuOnOtherRow << 1 << QStringList{"b.wav", "c.wav", "d.wav"};
}

// Rows 2 and 4 of four are selected (a click and a Ctrl+click), then removed with Delete or the
// row menu's "Remove from list"; the other rows stay in their order.
void Form2DropAndMenuTest::removeSelectedRows() {
    QFETCH(RemoveBy, by);
    QFETCH(int, clicked);
    QFETCH(QStringList, remaining);
    const QStringList names{"a.wav", "b.wav", "c.wav", "d.wav"};
    for (const QString& name : names) {
        QVERIFY(make(name));
        port_->openAnswers.push_back(file(name));
        Click(window_->PushButton3);
    }
    QCOMPARE(rows(), files(names));
    // A plain click selects row 2 alone; Ctrl+click adds row 4 without dropping row 2.
    QTest::mouseClick(window_->ListView1->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(2));
    QTest::mouseClick(window_->ListView1->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      rowCentre(4));
    QCOMPARE(window_->ListView1->selectedItems().size(), 2);

    if (by == RemoveBy::DeleteKey) {
        // Delete reaches the list only when the window is active and the list has focus.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        window_->ListView1->setFocus();
        QTest::keyClick(window_->ListView1, Qt::Key_Delete);
    } else {
        QMenu* menu = RightClick(window_->ListView1->viewport(), rowCentre(clicked));
        QVERIFY(menu != nullptr);
        QVERIFY(Choose(menu, QStringLiteral("Remove from list")));
        // The menu is closed once "Remove from list" is chosen.
        QCOMPARE(OpenMenu(), nullptr);
    }

    QCOMPARE(rows(), files(remaining));
}

void Form2DropAndMenuTest::rowMenuPreviewsAndPlaysTheRowWithTheFileToMixWith_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("plays");  // plays the row's file, the second of the pair
    QTest::newRow("Preview mix on row 1") << 1 << "Preview mix" << false;
    QTest::newRow("Preview mix on row 2") << 2 << "Preview mix" << false;
    QTest::newRow("Play on row 2") << 2 << "Play" << true;
}

// Row 1 and row 2 show that the clicked row's file is the one taken, not always the first.
void Form2DropAndMenuTest::rowMenuPreviewsAndPlaysTheRowWithTheFileToMixWith() {
    QFETCH(int, row);
    QFETCH(QString, entry);
    QFETCH(bool, plays);
    fillList();
    // No preview window exists before the menu is used.
    QCOMPARE(ShownPreview(), nullptr);

    QMenu* menu = RightClick(window_->ListView1->viewport(), rowCentre(row));
    QVERIFY(menu != nullptr);
    QVERIFY(Choose(menu, entry));

    tessaloom::ui::PreviewWindow* preview = ShownPreview();
    QVERIFY(preview != nullptr);
    // In the order the batch mixes them: the file to mix with, then the row's file.
    QCOMPARE(PreviewFiles(*preview),
             (QStringList{file(QStringLiteral("mix.wav")), window_->ListView1->rowText(row)}));
    // "Play" also starts on the second lane, which holds the row's file.
    if (plays) {
        QCOMPARE(preview->currentLane(), tessaloom::ui::PreviewLane::Second);
    }
}

void Form2DropAndMenuTest::doubleClickPreviewsTheRow() {
    fillList();

    // As the platform delivers a double-click: a click, then the second press as a double-click.
    QTest::mouseClick(window_->ListView1->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(2));
    // A single click selects the row but does not preview it.
    QCOMPARE(ShownPreview(), nullptr);
    QTest::mouseDClick(window_->ListView1->viewport(), Qt::LeftButton, Qt::NoModifier,
                       rowCentre(2));

    tessaloom::ui::PreviewWindow* preview = ShownPreview();
    QVERIFY(preview != nullptr);
    // The double-clicked row's file comes second, after the file to mix with.
    QCOMPARE(PreviewFiles(*preview), files({"mix.wav", "sub/b.wav"}));
}

void Form2DropAndMenuTest::f5PreviewsTheSelectedRow_data() {
    QTest::addColumn<bool>("filled");
    // With no row selected, F5 takes the first row. On an empty list the second file is empty.
    QTest::addColumn<int>("selected");  // 0: none
    QTest::addColumn<QString>("row");   // the row's file previewed
    QTest::newRow("row 2 selected") << true << 2 << "sub/b.wav";
    QTest::newRow("none selected: the first row") << true << 0 << "a.wav";
    QTest::newRow("empty list") << false << 0 << "";
}

void Form2DropAndMenuTest::f5PreviewsTheSelectedRow() {
    QFETCH(bool, filled);
    QFETCH(int, selected);
    QFETCH(QString, row);
    if (filled) {
        fillList();
    }
    if (selected > 0) {
        QTest::mouseClick(window_->ListView1->viewport(), Qt::LeftButton, Qt::NoModifier,
                          rowCentre(selected));
    }
    // F5 reaches the list only while the window is active.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_));

    QTest::keyClick(window_->ListView1, Qt::Key_F5);

    tessaloom::ui::PreviewWindow* preview = ShownPreview();
    QVERIFY(preview != nullptr);
    // On an empty list Text1 is empty too, since fillList never ran, so both files are empty text.
    QCOMPARE(PreviewFiles(*preview),
             (QStringList{window_->Text1->text(), row.isEmpty() ? QString() : file(row)}));
}

// RunWindowTests provides the temporary configuration folder that the settings checks depend on.
int main(int argc, char** argv) {
    return tessaloom::testing::RunWindowTests<Form2DropAndMenuTest>(argc, argv);
}

#include "form2_drop_and_menu_test.moc"
