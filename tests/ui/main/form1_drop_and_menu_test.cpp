// Tests of the ways into the main window beside its buttons: files dragged onto its two boxes
// (real QMimeData with file URLs, delivered as the drag manager delivers them), the boxes'
// context menus ("Preview mix", "Play", "Open containing folder") and F5, which open the preview
// window on the two boxes' files.
//
// Dialogs and message boxes go through the scripted port; settings go to the real store in the
// temporary configuration folder that main() sets up; files are real files in a temporary
// folder.
#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/merge_wave.h"
#include "file_drop_support.h"
#include "file_menu_support.h"
#include "ui/main/form1.h"
#include "window_test_support.h"

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// One main window on a scripted port, shown, with a folder of files to drop.
class MainWindowBench {
  public:
    // Builds the window and shows it at once, then waits until it is exposed, because drags and
    // context menus are sent to a window on the screen. If the window is not exposed, this only
    // gives a warning.
    MainWindowBench() : reports_(port) {
        form = std::make_unique<Form1>(WindowServices{&port, MergeWave, program.path()});
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) {
            qWarning("The main window was not exposed");
        }
    }
    // The window goes before reports_ is destroyed, so reports made while the window closes still
    // reach the port.
    ~MainWindowBench() { form.reset(); }
    MainWindowBench(const MainWindowBench&) = delete;
    MainWindowBench& operator=(const MainWindowBench&) = delete;

    // A number of 1 gives the first box and any other number gives the second, so box(3 - n) is
    // always the other box.
    QLineEdit* box(int number) const { return number == 1 ? form->Text1 : form->Text2; }
    // Paths are made under files, kept apart from the window's program folder.
    QString path(const QString& relative) const { return files.file(relative); }
    // Makes the fixture a name stands for: "*.txt" a text file, "pipe.wav" a FIFO, "gone.wav"
    // nothing, a name without a dot a folder holding one WAV file; any other name a WAV file.
    bool make(const QString& relative) const {
        if (relative.endsWith(QLatin1String(".txt"))) {
            files.put(relative, {'n', 'o', 't', 'e', '\n'});
        } else if (relative == QLatin1String("pipe.wav")) {
            // A POSIX FIFO with mode 0644. It has a WAV name but is not a regular file.
            return ::mkfifo(path(relative).toLocal8Bit().constData(), 0644) == 0;
        } else if (!relative.contains(QLatin1Char('.'))) {
            files.put(relative + QStringLiteral("/inside.wav"), CanonicalWav(Ramp(32, 2)));
        } else if (relative != QLatin1String("gone.wav")) {
            files.put(relative, CanonicalWav(Ramp(32, 1)));
        }
        return true;
    }

    // program is the window's program folder; files holds the files that are dropped and chosen.
    ProgramFolder program;
    ProgramFolder files;
    ScriptedPort port;
    std::unique_ptr<Form1> form;

  private:
    ReportsIntoPort reports_;
};

}  // namespace

class Form1DropAndMenuTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { ClearStore(); }
    // Closes any preview window a test left open, so the next test starts with ShownPreview null.
    void cleanup() { ClosePreview(); }

    void dropOnBox_data();
    void dropOnBox();
    void dropTakesACopyNeverAMove();

    void boxMenuPutsTheFileEntriesBeforeTheEditEntries_data();
    void boxMenuPutsTheFileEntriesBeforeTheEditEntries();
    void openContainingFolder_data();
    void openContainingFolder();
    void previewMixAndPlayFromEitherBox_data();
    void previewMixAndPlayFromEitherBox();
    void f5PreviewsTheTwoFiles();
};

void Form1DropAndMenuTest::dropOnBox_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("taken");  // empty: the drop is refused and the box keeps its text

    // Every case runs for each box, and the row name ends in " on box 1" or " on box 2".
    for (int box : {1, 2}) {
        const QByteArray on = " on box " + QByteArray::number(box);
        QTest::newRow("one WAV file" + on) << box << QStringList{"a.wav"} << "a.wav";
        // Files before the first WAV are skipped: from notes.txt, b.wav, a.wav, the box takes
        // b.wav, not the later a.wav.
        QTest::newRow("several: the first WAV file" + on)
            << box << QStringList{"notes.txt", "b.wav", "a.wav"} << "b.wav";
        QTest::newRow("a folder and a WAV file" + on)
            << box << QStringList{"folder", "a.wav"} << "a.wav";
        // A folder alone is refused even though it holds a WAV file.
        QTest::newRow("a folder refused" + on) << box << QStringList{"folder"} << "";
        QTest::newRow("a text file refused" + on) << box << QStringList{"notes.txt"} << "";
        QTest::newRow("a FIFO refused" + on) << box << QStringList{"pipe.wav"} << "";
        QTest::newRow("a missing file refused" + on) << box << QStringList{"gone.wav"} << "";
    }
}

void Form1DropAndMenuTest::dropOnBox() {
    QFETCH(int, box);
    QFETCH(QStringList, dropped);
    QFETCH(QString, taken);
    MainWindowBench bench;
    QStringList paths;
    for (const QString& name : dropped) {
        QVERIFY(bench.make(name));
        paths << bench.path(name);
    }
    const QString before = QStringLiteral("/before/this.wav");
    // Both boxes are preset, so a refused drop shows that its box kept the text and an accepted
    // one shows that the other box was left alone.
    bench.form->Text1->setText(before);
    bench.form->Text2->setText(before);

    // A refused drag is dropped anyway, to show that the drop itself is checked.
    const DragResult result = DragAndDrop(bench.box(box), FileUrls(paths), {}, taken.isEmpty());

    // The drag manager delivers the drop to the box itself, not to the window behind it.
    QCOMPARE(result.receiver, bench.box(box));
    // The drag enter is accepted only when the drop would be taken.
    QCOMPARE(result.entered, !taken.isEmpty());
    // An accepted drop always reports a copy.
    QCOMPARE(result.action, taken.isEmpty() ? Qt::IgnoreAction : Qt::CopyAction);
    const QString expected = taken.isEmpty() ? before : bench.path(taken);
    QCOMPARE(bench.box(box)->text(), expected);
    QCOMPARE(bench.box(3 - box)->text(), before);
    // Stored as a picked file is.
    QCOMPARE(StoredText(box == 1 ? QStringLiteral("Text1") : QStringLiteral("Text2")), expected);
    QVERIFY(bench.port.messages.empty());
    QVERIFY(bench.port.dialogs.empty());
}

void Form1DropAndMenuTest::dropTakesACopyNeverAMove() {
    // A drag offering only Move is refused outright. A drag offering Copy and Move with Shift held
    // proposes Move, but is carried out as a Copy.
    MainWindowBench bench;
    QVERIFY(bench.make(QStringLiteral("a.wav")));
    const QList<QUrl> urls = FileUrls({bench.path(QStringLiteral("a.wav"))});

    const DragResult moveOnly = DragAndDrop(bench.form->Text1, urls, {Qt::MoveAction});
    QCOMPARE(moveOnly.action, Qt::IgnoreAction);
    // The box stays empty, as start-up left it.
    QCOMPARE(bench.form->Text1->text(), QString());

    const DragResult moveProposed =
        DragAndDrop(bench.form->Text1, urls, {Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier});
    QCOMPARE(moveProposed.proposed, Qt::MoveAction);
    QCOMPARE(moveProposed.action, Qt::CopyAction);
    QCOMPARE(bench.form->Text1->text(), bench.path(QStringLiteral("a.wav")));
}

void Form1DropAndMenuTest::boxMenuPutsTheFileEntriesBeforeTheEditEntries_data() {
    QTest::addColumn<int>("box");
    QTest::newRow("1st file") << 1;
    QTest::newRow("2nd file") << 2;
}

void Form1DropAndMenuTest::boxMenuPutsTheFileEntriesBeforeTheEditEntries() {
    QFETCH(int, box);
    MainWindowBench bench;

    // Opens the box's context menu at the centre of the box and returns that menu.
    QMenu* menu = RightClick(bench.box(box), bench.box(box)->rect().center());

    QVERIFY(menu != nullptr);
    const QStringList entries = EntryTexts(menu);
    // The first three entries are the file entries, and the separator is listed as "-".
    QCOMPARE(entries.mid(0, 4),
             (QStringList{"Preview mix", "Play", "Open containing folder", "-"}));
    // The box's own editing entries follow.
    QVERIFY2(entries.contains(QStringLiteral("Copy")), qPrintable(entries.join(u',')));
    QVERIFY2(entries.contains(QStringLiteral("Paste")), qPrintable(entries.join(u',')));
    // Closes the menu so it does not stay open into the next test.
    menu->close();
}

void Form1DropAndMenuTest::openContainingFolder_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("text");    // "{}" stands for the test's folder
    QTest::addColumn<QString>("folder");  // empty: the entry is disabled
    QTest::newRow("a file") << 1 << "{}/a.wav"
                            << "{}/";
    QTest::newRow("a file in a sub-folder") << 2 << "{}/sub/a.wav"
                                            << "{}/sub/";
    QTest::newRow("a missing file in a folder") << 2 << "{}/gone.wav"
                                                << "{}/";
    // A missing file in an existing folder still enables the entry, while a missing folder
    // disables it, so the entry depends only on the folder.
    QTest::newRow("a file in a missing folder") << 1 << "{}/nowhere/a.wav"
                                                << "";
    QTest::newRow("an empty box") << 2 << ""
                                  << "";
}

void Form1DropAndMenuTest::openContainingFolder() {
    QFETCH(int, box);
    QFETCH(QString, text);
    QFETCH(QString, folder);
    MainWindowBench bench;
    QVERIFY(bench.make(QStringLiteral("a.wav")));
    QVERIFY(bench.make(QStringLiteral("sub/a.wav")));
    const QString root = bench.files.path();
    // replace changes text in place, putting the test folder's path where "{}" stands.
    bench.box(box)->setText(text.replace(QStringLiteral("{}"), root));

    QMenu* menu = RightClick(bench.box(box), bench.box(box)->rect().center());
    QVERIFY(menu != nullptr);
    // The entry is looked up before anything is chosen, so that its enabled state can be checked.
    QAction* entry = Entry(menu, QStringLiteral("Open containing folder"));
    QVERIFY(entry != nullptr);
    QCOMPARE(entry->isEnabled(), !folder.isEmpty());
    // For a disabled entry the menu is closed by hand, and no folder may have been opened.
    if (folder.isEmpty()) {
        menu->close();
        QVERIFY(bench.port.openedFolders.isEmpty());
        return;
    }
    QVERIFY(Choose(menu, QStringLiteral("Open containing folder")));

    // The opened folder keeps a trailing slash: "{}/sub/a.wav" gives the root followed by "/sub/".
    QCOMPARE(bench.port.openedFolders, QStringList{folder.replace(QStringLiteral("{}"), root)});
    // After the choice, no menu is left open and no preview appears.
    QCOMPARE(OpenMenu(), nullptr);
    QCOMPARE(ShownPreview(), nullptr);
}

void Form1DropAndMenuTest::previewMixAndPlayFromEitherBox_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("lane");  // the lane played; -1 none
    QTest::newRow("Preview mix on the 1st file") << 1 << "Preview mix" << -1;
    QTest::newRow("Preview mix on the 2nd file") << 2 << "Preview mix" << -1;
    QTest::newRow("Play on the 1st file") << 1 << "Play" << int(ui::PreviewLane::First);
    QTest::newRow("Play on the 2nd file") << 2 << "Play" << int(ui::PreviewLane::Second);
}

void Form1DropAndMenuTest::previewMixAndPlayFromEitherBox() {
    QFETCH(int, box);
    QFETCH(QString, entry);
    QFETCH(int, lane);
    MainWindowBench bench;
    QVERIFY(bench.make(QStringLiteral("a.wav")));
    QVERIFY(bench.make(QStringLiteral("b.wav")));
    bench.form->Text1->setText(bench.path(QStringLiteral("a.wav")));
    bench.form->Text2->setText(bench.path(QStringLiteral("b.wav")));
    // A precondition: no preview exists before the menu is used.
    QCOMPARE(ShownPreview(), nullptr);

    QMenu* menu = RightClick(bench.box(box), bench.box(box)->rect().center());
    QVERIFY(menu != nullptr);
    QVERIFY(Choose(menu, entry));

    ui::PreviewWindow* preview = ShownPreview();
    QVERIFY(preview != nullptr);
    // The preview always gets both boxes' files in box order, whichever box's menu was used.
    QCOMPARE(PreviewFiles(*preview), (QStringList{bench.path(QStringLiteral("a.wav")),
                                                  bench.path(QStringLiteral("b.wav"))}));
    // "Preview mix" plays no particular lane, so the lane is checked only for "Play".
    if (lane >= 0) {
        QCOMPARE(int(preview->currentLane()), lane);
    }
    QVERIFY(bench.port.messages.empty());
}

// The second box names a missing file, yet F5 still opens the preview on both paths, so F5 opens
// the preview without checking that the files exist.
void Form1DropAndMenuTest::f5PreviewsTheTwoFiles() {
    MainWindowBench bench;
    QVERIFY(bench.make(QStringLiteral("a.wav")));
    bench.form->Text1->setText(bench.path(QStringLiteral("a.wav")));
    bench.form->Text2->setText(bench.path(QStringLiteral("gone.wav")));
    // The window is activated and the test waits for it, so that F5 sent to a box reaches an
    // active window.
    bench.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));
    QCOMPARE(ShownPreview(), nullptr);

    QTest::keyClick(bench.form->Text2, Qt::Key_F5);

    ui::PreviewWindow* preview = ShownPreview();
    QVERIFY(preview != nullptr);
    QCOMPARE(PreviewFiles(*preview), (QStringList{bench.path(QStringLiteral("a.wav")),
                                                  bench.path(QStringLiteral("gone.wav"))}));
}

int main(int argc, char** argv) {
    return RunWindowTests<Form1DropAndMenuTest>(argc, argv);
}

#include "form1_drop_and_menu_test.moc"
