// Tests of the main window, driven through its widgets: start-up whatever was stored and whatever
// lies beside the program, the two picks, every check of "Start Mixing", a real mix with its
// progress and its end, the busy guard and the pointer, Help, the sample files, Clear Files, and
// the switch to the batch window and back.
//
// Dialogs and message boxes go through the scripted port; settings go to the real store in the
// temporary configuration folder that main() sets up; files are real files in a temporary
// program folder; the mix is the real engine.
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QTest>
#include <QTreeWidgetItem>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#ifdef TESSALOOM_READS_SOUND
#include <sndfile.h>
#endif

#include "app/error_report.h"
#include "app/settings.h"
#include "engine/merge_wave.h"
#include "ui/batch/form2.h"
#include "ui/common/conventions.h"
#include "ui/main/form1.h"
#include "window_test_support.h"

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// The location prefix that StartUpReportLine searches for, followed by "at line ", in start-up
// reports.
const QString kFormLoad = QStringLiteral("in Corvellan2021/08/31.Form1.Form_Load ");
// The filter in the description|pattern form that the dialog requests carry.
const QString kWaveFilter = QStringLiteral("WAVE Files (*.wav)|*.wav");
const QString kDone = QStringLiteral("Done.");
const QString kForgotFirst = QStringLiteral("You forgot to input first wave file.");
const QString kForgotSecond = QStringLiteral("You forgot to input second wave file.");
const QString kFirstNotFound = QStringLiteral("First wave file not found.");
const QString kSecondNotFound = QStringLiteral("Second wave file not found.");
const QString kSamplesQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?\r\rYou may want to listen to these MP3 "
    "files first before you use this software to blend them so that you know what they sound "
    "like before the blend.");
// Written to x/o.cjs as the skin. startUp expects the window's style sheet to equal it character
// for character.
const QString kSkinSheet = QStringLiteral(
    "QPushButton { border: 1px solid #5b8def; border-radius: 4px; }\n"
    "QProgressBar { border: 1px solid #b7c1cd; }\n");

// One main window on a scripted port, with its own program folder. Error reports land in the
// port while it lives.
class MainWindowBench {
  public:
    // reports_ sends error reports into port for as long as the bench lives.
    MainWindowBench() : reports_(port) {}
    // The window goes before reports_ is destroyed, so reports made during its teardown still
    // reach the port.
    ~MainWindowBench() { form.reset(); }
    MainWindowBench(const MainWindowBench&) = delete;
    MainWindowBench& operator=(const MainWindowBench&) = delete;

    ProgramFolder folder;
    ScriptedPort port;
    std::unique_ptr<Form1> form;

    // Builds the window without showing it, which is enough for tests that only read widgets or
    // click them through QTest. The mix argument lets a test wrap or replace the engine.
    Form1& open(MergeFunction mix = MergeWave) {
        form = std::make_unique<Form1>(WindowServices{&port, std::move(mix), folder.path()});
        return *form;
    }
    // Used by tests that move the pointer, which needs a window exposed on the screen; if it is
    // not exposed, this only warns.
    Form1& openShown(MergeFunction mix = MergeWave) {
        open(std::move(mix));
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) {
            qWarning("The main window was not exposed");
        }
        return *form;
    }

  private:
    ReportsIntoPort reports_;
};

// The places of the main window the pointer is moved to, by control name ("Form" is the
// window's background).
Spot SpotOf(Form1& form, const QString& name) {
    return SpotOfControl(&form,
                         {
                             {QStringLiteral("PushButton1"), form.PushButton1},
                             {QStringLiteral("PushButton2"), form.PushButton2},
                             {QStringLiteral("PushButton3"), form.PushButton3},
                             {QStringLiteral("PushButton4"), form.PushButton4},
                             {QStringLiteral("PushButton5"), form.PushButton5},
                             {QStringLiteral("PushButton6"), form.PushButton6},
                             {QStringLiteral("PushButton7"), form.PushButton7},
                             {QStringLiteral("Text1"), form.Text1},
                             {QStringLiteral("Text2"), form.Text2},
                             {QStringLiteral("ProgressBar1"), form.ProgressBar1},
                             {QStringLiteral("Frame1"), form.Frame1},
                             {QStringLiteral("Frame2"), form.Frame2},
                         },
                         name);
}

// The step number a report quotes, or -1 when the report is not one of the main window's
// start-up in the fixed form.
int StartUpReportLine(const RecordedMessage& report) {
    // The number starts right after kFormLoad and the 8 characters of "at line ", and it ends at
    // the first "\r\r" after that point.
    const qsizetype locationAt = report.text.indexOf(kFormLoad + QStringLiteral("at line "));
    const qsizetype numberAt = locationAt + kFormLoad.size() + 8;
    const qsizetype numberEnd = report.text.indexOf(QStringLiteral("\r\r"), numberAt);
    // If the location is not found, locationAt is -1 and the check fails, so the positions
    // computed from it are never used. A location at position 2 or lower leaves no description
    // once the two characters before it are dropped. A style other than 48 also gives -1.
    if (locationAt <= 2 || numberEnd < 0 || report.style != 48) {
        return -1;
    }
    bool isNumber = false;
    // Text that is not a number sets isNumber to false, and the report is then rejected below.
    const int line = report.text.mid(numberAt, numberEnd - numberAt).toInt(&isNumber);
    const QString description = report.text.left(locationAt - 2);
    // The whole text must equal the description followed by the ending ReportEnding builds for
    // this step. A report with any other or extra ending therefore gives -1, even when its step
    // number could be read.
    const bool fixedForm = isNumber && !description.isEmpty() &&
                           report.text == description + ReportEnding(kFormLoad, line);
    return fixedForm ? line : -1;
}

// A wave file of `words` samples, different for every seed.
Bytes Wave(int words, int seed) {
    // The seed makes the ramp, and so the file's samples, differ from file to file.
    return CanonicalWav(Ramp(static_cast<std::size_t>(words), seed));
}

// What a row of a table puts into a file box.
enum class Input {
    Empty,                 // nothing typed
    Present,               // a wave file
    Missing,               // a name that is not there
    Hidden,                // a hidden wave file
    Folder,                // a folder named like a wave file
    Pattern,               // a pattern that matches a wave file
    PatternOfAHiddenFile,  // a pattern that matches a hidden wave file only
    PatternOfNothing,      // a pattern that matches nothing
};

// The path typed into a file box for one kind of input; writes what the kind needs.
QString InputPath(const ProgramFolder& folder, Input kind, const QString& name) {
    // The seed is the name's length, so "first" (5) and "second" (6) give different samples.
    const Bytes wave = Wave(600, static_cast<int>(name.size()));
    switch (kind) {
        case Input::Empty:
            return {};
        case Input::Present:
            return folder.put(QStringLiteral("In/%1.wav").arg(name), wave);
        case Input::Missing:
            // A path under In that is never written.
            return folder.file(QStringLiteral("In/%1-absent.wav").arg(name));
        case Input::Hidden:
            return folder.put(QStringLiteral("In/.%1.wav").arg(name), wave);
        case Input::Folder:
            // A folder whose name ends in .wav, so only a type check can tell it from a file.
            return folder.putFolder(QStringLiteral("In/%1-folder.wav").arg(name));
        case Input::Pattern:
            folder.put(QStringLiteral("In/%1.wav").arg(name), wave);
            // The pattern uses the name's first three letters: "first" gives In/fir*.wav, which
            // matches In/first.wav.
            return folder.file(QStringLiteral("In/%1*.wav").arg(name.left(3)));
        case Input::PatternOfAHiddenFile:
            folder.put(QStringLiteral("In/.%1.wav").arg(name), wave);
            // In/.fir* matches only the hidden .first.wav.
            return folder.file(QStringLiteral("In/.%1*").arg(name.left(3)));
        case Input::PatternOfNothing:
            // No file is ever written that this pattern could match.
            return folder.file(QStringLiteral("In/%1-none*.wav").arg(name));
    }
    return {};  // not reached: every kind is handled above
}

// The engine's own output for the same inputs, made outside the window.
Bytes ReferenceMix(const QString& first, const QString& second) {
    // The scratch folder is removed when the function returns, after the output has been read into
    // memory.
    TempFolder scratch;
    const std::string output = scratch.file("reference.wav");
    MergeWave(first.toStdString(), second.toStdString(), output);
    return ReadAll(output);
}

// The progress values a mix shows for a longer input with `dataBytes` of sample data (a whole
// number of 512-byte blocks): one per block, bytes done × 100 ÷ data bytes, repeats dropped.
QList<int> ProgressOfBlocks(qint64 dataBytes) {
    QList<int> values;
    // There is no value for zero bytes done. A data size that is not a multiple of 512 would lose
    // its tail, hence the precondition.
    for (qint64 done = 512; done <= dataBytes; done += 512) {
        const int percent = static_cast<int>(done * 100 / dataBytes);
        if (values.isEmpty() || values.last() != percent) {
            values << percent;
        }
    }
    return values;
}

void Click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// What a test puts beside the program where the main window looks for its skin (x/o.cjs).
enum class Skin {
    None,     // nothing
    Sheet,    // a style sheet
    Folder,   // a folder named like the skin
    NotUtf8,  // a file that is not UTF-8 text
};

}  // namespace

// Registered as metatypes so that Input and Skin can serve as QTest data columns.
Q_DECLARE_METATYPE(Input)
Q_DECLARE_METATYPE(Skin)

class Form1Test : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();

    void startUp_data();
    void startUp();
    void startUpEmptiesStoredPaths_data();
    void startUpEmptiesStoredPaths();
    void handCursorOverButtons_data();
    void handCursorOverButtons();

    void pick_data();
    void pick();
    void typingStoresEveryChange_data();
    void typingStoresEveryChange();

    void startMixingChecks_data();
    void startMixingChecks();
    void cancelledSaveDialog();
    void mixThroughWindow_data();
    void mixThroughWindow();
    void savedUnderAContainersName_data();
    void savedUnderAContainersName();
    void typedInAnotherCaseMixesTheFileFound();
    void outputNamingAnInputIsRefused_data();
    void outputNamingAnInputIsRefused();
    void busyRefusesSecondStartAndKeepsHourglass();
    void pointer_data();
    void pointer();

    void help();
    void samples_data();
    void samples();
    void clear_data();
    void clear();
    void switchToBatchAndBack();
    void closingMainWindow_data();
    void closingMainWindow();
};

void Form1Test::initTestCase() {
    // The tests read the store file itself: it must be the one the program writes.
    QCOMPARE(QFileInfo(SettingsLocation()).absoluteFilePath(),
             QFileInfo(StoreFile()).absoluteFilePath());
    // Otherwise a skinned and an unskinned window would look alike.
    QVERIFY(QApplication::palette().color(QPalette::Button) != QColor(Qt::white));
}

// Every test function starts from an empty settings store.
void Form1Test::init() {
    ClearStore();
}

// reportLines lists the start-up steps that report a failure, in order. The three flags that
// follow are whether a custom cursor is loaded, whether surfaces take the button-face colour
// instead of white, and whether the style sheet is applied. An unreadable skin still sets the
// colours before its failure is reported, and when both files are unreadable, the skin's report
// comes first.
void Form1Test::startUp_data() {
    QTest::addColumn<HandCursor>("cursor");
    QTest::addColumn<Skin>("skin");
    QTest::addColumn<QList<int>>("reportLines");
    QTest::addColumn<bool>("customCursor");
    QTest::addColumn<bool>("buttonFace");
    QTest::addColumn<bool>("styleSheet");

    QTest::newRow("nothing beside the program")
        << HandCursor::None << Skin::None << QList<int>{} << false << false << false;
    QTest::newRow("hand cursor") << HandCursor::Valid << Skin::None << QList<int>{} << true << false
                                 << false;
    QTest::newRow("unreadable cursor")
        << HandCursor::Garbage << Skin::None << QList<int>{106} << false << false << false;
    QTest::newRow("folder named like the cursor")
        << HandCursor::Folder << Skin::None << QList<int>{106} << false << false << false;
    QTest::newRow("skin") << HandCursor::None << Skin::Sheet << QList<int>{} << false << true
                          << true;
    QTest::newRow("folder named like the skin")
        << HandCursor::None << Skin::Folder << QList<int>{} << false << false << false;
    QTest::newRow("unreadable skin: colours, then the failure")
        << HandCursor::None << Skin::NotUtf8 << QList<int>{100} << false << true << false;
    QTest::newRow("skin and hand cursor")
        << HandCursor::Valid << Skin::Sheet << QList<int>{} << true << true << true;
    QTest::newRow("both unreadable")
        << HandCursor::Garbage << Skin::NotUtf8 << QList<int>{100, 106} << false << true << false;
}

void Form1Test::startUp() {
    QFETCH(HandCursor, cursor);
    QFETCH(Skin, skin);
    QFETCH(QList<int>, reportLines);
    QFETCH(bool, customCursor);
    QFETCH(bool, buttonFace);
    QFETCH(bool, styleSheet);

    MainWindowBench bench;
    // The hot spot 5,7 is the one handCursorOverButtons later expects from the loaded cursor.
    PutHandCursor(bench.folder, cursor, 5, 7);
    switch (skin) {
        case Skin::None:
            break;
        case Skin::Sheet:
            bench.folder.put(QStringLiteral("x/o.cjs"), ToBytes(kSkinSheet.toUtf8()));
            break;
        case Skin::Folder:
            bench.folder.putFolder(QStringLiteral("x/o.cjs"));
            break;
        case Skin::NotUtf8:
            // A byte sequence that is not valid UTF-8, so reading the skin as text fails.
            bench.folder.put(QStringLiteral("x/o.cjs"), Bytes{0x51, 0xff, 0xfe, 0xc3, 0x28, 0x0a});
            break;
    }
    // The application name is set to something else first, so the check below shows that start-up
    // sets it itself.
    QCoreApplication::setApplicationName(QStringLiteral("before the start-up"));

    Form1& form = bench.open();

    QList<int> lines;
    // Each report becomes its step number, or -1 if it is not in the fixed form, so a malformed
    // report fails the comparison.
    for (const RecordedMessage& report : Reports(bench.port)) {
        lines << StartUpReportLine(report);
    }
    QCOMPARE(lines, reportLines);
    // Failures may come only as reports: no plain message and no unexpected call on the port.
    QCOMPARE(Messages(bench.port), QStringList());
    QCOMPARE(bench.port.unexpected, QStringList());

    // The start-up went on to its end whatever failed.
    QCOMPARE(form.windowTitle(), QStringLiteral("Tessaloom Software"));
    QCOMPARE(ApplicationTitle(), QStringLiteral("Tessaloom"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Tessaloom"));
    QVERIFY(!form.windowIcon().isNull());
    QCOMPARE(form.Text1->text(), QString());
    QCOMPARE(form.Text2->text(), QString());
    // Start-up empties the stored texts as well as the boxes.
    QCOMPARE(StoredText(QStringLiteral("Text1")), QString());
    QCOMPARE(StoredText(QStringLiteral("Text2")), QString());

    QCOMPARE(form.pointer().hasCustomCursor(), customCursor);
    QCOMPARE(form.pointer().value(), 0);
    // Any skin file, even an unreadable one, gives the surfaces the button-face colour, and no
    // skin gives white. initTestCase made sure the two colours differ.
    const QColor background =
        buttonFace ? QApplication::palette().color(QPalette::Button) : QColor(Qt::white);
    for (QWidget* surface : {static_cast<QWidget*>(&form), static_cast<QWidget*>(form.Frame1),
                             static_cast<QWidget*>(form.Frame2)}) {
        QCOMPARE(surface->palette().color(QPalette::Window), background);
        // The palette colour shows only on widgets that fill their own background.
        QVERIFY(surface->autoFillBackground());
    }
    QCOMPARE(form.styleSheet(), styleSheet ? kSkinSheet : QString());
}

void Form1Test::startUpEmptiesStoredPaths_data() {
    QTest::addColumn<bool>("storeFirst");
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("storeSecond");
    QTest::addColumn<QString>("second");

    QTest::newRow("nothing stored") << false << QString() << false << QString();
    QTest::newRow("both stored") << true << "/music/earlier one.wav" << true
                                 << "/music/earlier two.wav";
    QTest::newRow("only the first stored") << true << "/music/first.wav" << false << QString();
    QTest::newRow("only the second stored") << false << QString() << true << "/music/second.wav";
    QTest::newRow("both stored empty") << true << QString() << true << QString();
}

void Form1Test::startUpEmptiesStoredPaths() {
    QFETCH(bool, storeFirst);
    QFETCH(QString, first);
    QFETCH(bool, storeSecond);
    QFETCH(QString, second);
    if (storeFirst) {
        Store(QStringLiteral("Text1"), first);
    }
    if (storeSecond) {
        Store(QStringLiteral("Text2"), second);
    }
    // Confirms that the first key is stored, or absent, before the window opens, so the empty
    // boxes afterwards come from start-up emptying it.
    QCOMPARE(Stored(QStringLiteral("Text1")).has_value(), storeFirst);

    MainWindowBench bench;
    Form1& form = bench.open();

    QCOMPARE(form.Text1->text(), QString());
    QCOMPARE(form.Text2->text(), QString());
    QCOMPARE(StoredText(QStringLiteral("Text1")), QString());
    QCOMPARE(StoredText(QStringLiteral("Text2")), QString());
    QCOMPARE(bench.port.messages.size(), std::size_t{0});
}

void Form1Test::handCursorOverButtons_data() {
    QTest::addColumn<bool>("handFile");
    QTest::newRow("hand cursor beside the program") << true;
    QTest::newRow("no hand cursor") << false;
}

void Form1Test::handCursorOverButtons() {
    QFETCH(bool, handFile);
    MainWindowBench bench;
    PutHandCursor(bench.folder, handFile ? HandCursor::Valid : HandCursor::None, 5, 7);
    Form1& form = bench.openShown();

    // Over a button the pointer value becomes 99. With a cursor file beside the program, the
    // cursor is the 32 by 32 bitmap with hot spot 5,7; without one, it stays an arrow.
    MovePointer(SpotOf(form, QStringLiteral("PushButton5")));
    QCOMPARE(form.pointer().value(), 99);
    if (handFile) {
        QCOMPARE(form.cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(form.cursor().hotSpot(), QPoint(5, 7));
        QCOMPARE(form.cursor().pixmap().size(), QSize(32, 32));
    } else {
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    }

    // Back over the background, the value returns to 0 and the cursor to an arrow.
    MovePointer(SpotOf(form, QStringLiteral("Form")));
    QCOMPARE(form.pointer().value(), 0);
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
}

void Form1Test::pick_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("first file chosen") << 1 << true;
    QTest::newRow("first file cancelled") << 1 << false;
    QTest::newRow("second file chosen") << 3 << true;
    QTest::newRow("second file cancelled") << 3 << false;
}

void Form1Test::pick() {
    QFETCH(int, button);
    QFETCH(bool, chosen);
    MainWindowBench bench;
    Form1& form = bench.open();
    // Button 1 picks for the first box and button 3 for the second.
    QPushButton* pickButton = button == 1 ? form.PushButton1 : form.PushButton3;
    QLineEdit* box = button == 1 ? form.Text1 : form.Text2;
    QLineEdit* otherBox = button == 1 ? form.Text2 : form.Text1;
    const QString key = button == 1 ? QStringLiteral("Text1") : QStringLiteral("Text2");
    const QString otherKey = button == 1 ? QStringLiteral("Text2") : QStringLiteral("Text1");

    // A first pick leaves its path in the dialog; the second must start from an empty name.
    const QString earlier = bench.folder.file(QStringLiteral("Earlier/choice.wav"));
    const QString later = bench.folder.file(QStringLiteral("Later/other choice.wav"));
    // The two open dialogs are answered in turn. The second answer is either a new path or an
    // empty string, which stands for Cancel.
    bench.port.openAnswers = {earlier, chosen ? later : QString()};
    Click(pickButton);
    QCOMPARE(box->text(), earlier);
    QCOMPARE(StoredText(key), earlier);
    Click(pickButton);

    // A cancelled pick keeps the earlier path, both in the box and in the store.
    const QString expected = chosen ? later : earlier;
    QCOMPARE(box->text(), expected);
    QCOMPARE(StoredText(key), expected);
    QCOMPARE(otherBox->text(), QString());
    QCOMPARE(StoredText(otherKey), QString());

    QCOMPARE(bench.port.dialogs.size(), std::size_t{2});
    for (const RecordedDialog& dialog : bench.port.dialogs) {
        QCOMPARE(dialog.kind, QStringLiteral("open"));
        QCOMPARE(dialog.request.fileName, QString());
        QCOMPARE(dialog.request.title, QStringLiteral("Select Wave File"));
        QCOMPARE(dialog.request.filter, kWaveFilter);
        QCOMPARE(dialog.request.flags, 0);
    }
    QCOMPARE(bench.port.messages.size(), std::size_t{0});
    QCOMPARE(bench.port.unexpected, QStringList());
}

void Form1Test::typingStoresEveryChange_data() {
    QTest::addColumn<int>("box");
    QTest::newRow("first file box") << 1;
    QTest::newRow("second file box") << 2;
}

void Form1Test::typingStoresEveryChange() {
    QFETCH(int, box);
    MainWindowBench bench;
    Form1& form = bench.open();
    QLineEdit* typedInto = box == 1 ? form.Text1 : form.Text2;
    const QString key = box == 1 ? QStringLiteral("Text1") : QStringLiteral("Text2");
    const QString otherKey = box == 1 ? QStringLiteral("Text2") : QStringLiteral("Text1");

    const QString text = QStringLiteral("/Music/Take 2.wav");
    // Each key is stored at once: after k keys, the store holds the first k characters, so after 7
    // keys it holds "/Music/".
    for (qsizetype typed = 1; typed <= text.size(); ++typed) {
        QTest::keyClick(typedInto, text.at(typed - 1).toLatin1());
        QCOMPARE(StoredText(key), text.left(typed));
    }
    // Three backspaces, each stored at once: the store shrinks from 16 to 15, 14 and then 13
    // characters.
    for (qsizetype kept = text.size() - 1; kept >= text.size() - 3; --kept) {
        QTest::keyClick(typedInto, Qt::Key_Backspace);
        QCOMPARE(StoredText(key), text.left(kept));
    }
    // Deleting everything stores an empty text, and the other key is never touched.
    QTest::keySequence(typedInto, QKeySequence::SelectAll);
    QTest::keyClick(typedInto, Qt::Key_Delete);
    QCOMPARE(typedInto->text(), QString());
    QCOMPARE(StoredText(key), QString());
    QCOMPARE(StoredText(otherKey), QString());
}

// The table fixes the order of the checks. An empty first box is reported before anything else,
// and an empty second box before a missing first file. A missing first file is reported before the
// second file is looked at. Hidden files, folders and patterns that match only hidden files count
// as not found, while a pattern that matches a visible file passes.
void Form1Test::startMixingChecks_data() {
    QTest::addColumn<Input>("first");
    QTest::addColumn<Input>("second");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("saveDialog");

    QTest::newRow("both empty") << Input::Empty << Input::Empty << QStringList{kForgotFirst}
                                << false;
    QTest::newRow("first empty, second present")
        << Input::Empty << Input::Present << QStringList{kForgotFirst} << false;
    QTest::newRow("second empty") << Input::Present << Input::Empty << QStringList{kForgotSecond}
                                  << false;
    QTest::newRow("second empty before a missing first")
        << Input::Missing << Input::Empty << QStringList{kForgotSecond} << false;
    QTest::newRow("first missing, second not checked")
        << Input::Missing << Input::Missing << QStringList{kFirstNotFound} << false;
    QTest::newRow("first hidden, second not checked")
        << Input::Hidden << Input::Missing << QStringList{kFirstNotFound} << false;
    QTest::newRow("first is a folder")
        << Input::Folder << Input::Present << QStringList{kFirstNotFound} << false;
    QTest::newRow("first pattern matches only a hidden file")
        << Input::PatternOfAHiddenFile << Input::Present << QStringList{kFirstNotFound} << false;
    QTest::newRow("first pattern matches nothing")
        << Input::PatternOfNothing << Input::Present << QStringList{kFirstNotFound} << false;
    QTest::newRow("second missing")
        << Input::Present << Input::Missing << QStringList{kSecondNotFound} << false;
    QTest::newRow("second hidden")
        << Input::Present << Input::Hidden << QStringList{kSecondNotFound} << false;
    QTest::newRow("second is a folder")
        << Input::Present << Input::Folder << QStringList{kSecondNotFound} << false;
    QTest::newRow("both present") << Input::Present << Input::Present << QStringList{} << true;
    QTest::newRow("first pattern matches a file")
        << Input::Pattern << Input::Present << QStringList{} << true;
    QTest::newRow("second pattern matches a file")
        << Input::Present << Input::Pattern << QStringList{} << true;
}

void Form1Test::startMixingChecks() {
    QFETCH(Input, first);
    QFETCH(Input, second);
    QFETCH(QStringList, messages);
    QFETCH(bool, saveDialog);

    MainWindowBench bench;
    Form1& form = bench.open();
    const QString firstPath = InputPath(bench.folder, first, QStringLiteral("first"));
    const QString secondPath = InputPath(bench.folder, second, QStringLiteral("second"));
    QTest::keyClicks(form.Text1, firstPath);
    QTest::keyClicks(form.Text2, secondPath);
    // Counts every entry under the program folder before the command, so the end of the test can
    // show that the command wrote nothing.
    const auto filesBefore = std::distance(
        std::filesystem::recursive_directory_iterator(bench.folder.path().toStdString()),
        std::filesystem::recursive_directory_iterator());
    if (saveDialog) {
        // When the checks pass, the save dialog is cancelled in both rounds, so nothing is mixed.
        bench.port.saveAnswers = {QString(), QString()};  // cancelled both times
    }

    // Twice: every way out of the command clears Busy, so it runs the same way again.
    QStringList shown;
    for (int round = 1; round <= 2; ++round) {
        Click(form.PushButton2);
        // The expected messages add up round by round, because the port keeps earlier ones.
        shown << messages;
        QCOMPARE(Messages(bench.port), shown);
        // A save dialog is asked for only when every check passed.
        QCOMPARE(DialogCount(bench.port, QStringLiteral("save")), saveDialog ? round : 0);
        QVERIFY(!form.Busy);
    }

    // Check messages are plain: style 0 and an empty caption.
    for (const RecordedMessage& message : bench.port.messages) {
        QCOMPARE(message.style, 0);
        QCOMPARE(message.caption, QString());
    }
    for (const RecordedDialog& dialog : bench.port.dialogs) {
        QCOMPARE(dialog.kind, QStringLiteral("save"));
        QCOMPARE(dialog.request.fileName, QString());
        QCOMPARE(dialog.request.title, QStringLiteral("Save Merged Waves As"));
        QCOMPARE(dialog.request.filter, kWaveFilter);
    }
    QCOMPARE(bench.port.unexpected, QStringList());
    QCOMPARE(form.Text1->text(), firstPath);
    QCOMPARE(form.Text2->text(), secondPath);
    // The pointer value and the progress bar are back at 0 whichever way the command ended.
    QCOMPARE(form.pointer().value(), 0);
    QCOMPARE(form.ProgressBar1->value(), 0);
    const auto filesAfter = std::distance(
        std::filesystem::recursive_directory_iterator(bench.folder.path().toStdString()),
        std::filesystem::recursive_directory_iterator());
    QCOMPARE(filesAfter, filesBefore);
}

// A cancelled save dialog ends the command silently and leaves the window ready. The next click
// then asks again and mixes.
void Form1Test::cancelledSaveDialog() {
    MainWindowBench bench;
    Form1& form = bench.open();
    const QString first = bench.folder.put(QStringLiteral("In/first.wav"), Wave(1024, 1));
    const QString second = bench.folder.put(QStringLiteral("In/second.wav"), Wave(512, 2));
    const QString output = bench.folder.file(QStringLiteral("merged.wav"));
    QTest::keyClicks(form.Text1, first);
    QTest::keyClicks(form.Text2, second);
    bench.port.saveAnswers = {QString(), output};

    Click(form.PushButton2);
    QCOMPARE(bench.port.messages.size(), std::size_t{0});
    QVERIFY(!QFileInfo::exists(output));
    QVERIFY(!form.Busy);
    QCOMPARE(form.pointer().value(), 0);

    Click(form.PushButton2);
    QCOMPARE(Messages(bench.port), QStringList{kDone});
    QCOMPARE(DialogCount(bench.port, QStringLiteral("save")), 2);
    QVERIFY(ReadAll(output.toStdString()) == ReferenceMix(first, second));
    QCOMPARE(bench.port.unexpected, QStringList());
}

void Form1Test::mixThroughWindow_data() {
    QTest::addColumn<int>("firstWords");
    // With 0, the first file's path is used for both boxes.
    QTest::addColumn<int>("secondWords");  // 0: the first file picked twice
    QTest::addColumn<bool>("outputExists");

    QTest::newRow("first longer") << 4096 << 1500 << false;
    QTest::newRow("second longer") << 1000 << 3072 << false;
    QTest::newRow("same file picked twice") << 2048 << 0 << false;
    QTest::newRow("existing output replaced without a question") << 2048 << 2048 << true;
}

void Form1Test::mixThroughWindow() {
    QFETCH(int, firstWords);
    QFETCH(int, secondWords);
    QFETCH(bool, outputExists);

    MainWindowBench bench;
    const QString first = bench.folder.put(QStringLiteral("In/first.wav"), Wave(firstWords, 11));
    const QString second =
        secondWords ? bench.folder.put(QStringLiteral("In/second.wav"), Wave(secondWords, 12))
                    : first;
    // The output goes into a fresh Out folder, so the final count of one entry shows that nothing
    // else was left there.
    const QString output =
        bench.folder.putFolder(QStringLiteral("Out")) + QStringLiteral("/merged.wav");
    if (outputExists) {
        // Garbage at the output path must be replaced, with "Done." as the only message.
        bench.folder.put(QStringLiteral("Out/merged.wav"), GarbageBytes());
    }
    Form1& form = bench.open();
    bench.port.openAnswers = {first, second};
    Click(form.PushButton1);
    Click(form.PushButton3);

    QList<int> progress;
    // Records every value the progress bar takes during the mix.
    QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged,
                     [&progress](int value) { progress << value; });
    struct AtDone {
        int value;
        QString text;
        int pointer;
        Qt::CursorShape shape;
    };
    std::optional<AtDone> atDone;
    // Takes a snapshot at the moment "Done." is shown. The bar, its text, the pointer value and
    // the cursor must already be reset by then.
    bench.port.onMessage = [&](const RecordedMessage& message) {
        if (message.text == kDone) {
            atDone = AtDone{form.ProgressBar1->value(), form.ProgressBar1->text(),
                            form.pointer().value(), form.cursor().shape()};
        }
    };
    bench.port.saveAnswers = {output};

    Click(form.PushButton2);

    QCOMPARE(Messages(bench.port), QStringList{kDone});
    QCOMPARE(bench.port.messages.front().style, 0);
    QCOMPARE(bench.port.messages.front().caption, QString());  // the application title
    QCOMPARE(bench.port.unexpected, QStringList());
    QVERIFY(atDone.has_value());
    QCOMPARE(atDone->value, 0);
    QCOMPARE(atDone->text, QStringLiteral("Progress Bar"));
    QCOMPARE(atDone->pointer, 0);
    QCOMPARE(atDone->shape, Qt::ArrowCursor);

    const int longerWords = std::max(firstWords, secondWords);
    // The block progress of the longer input followed by the reset to 0. For 4096 words that is
    // 8192 data bytes, giving 6, 12 and so on up to 100, then 0. Every row's longer input is a
    // whole number of 512-byte blocks.
    QCOMPARE(progress, ProgressOfBlocks(longerWords * 2) << 0);

    const Bytes written = ReadAll(output.toStdString());
    const Bytes reference = ReferenceMix(first, second);
    // A 44-byte header plus 2 bytes for each word of the longer input.
    QCOMPARE(written.size(), std::size_t{44} + static_cast<std::size_t>(longerWords) * 2);
    QVERIFY(written == reference);
    // Where both inputs have samples, each word is the sum of the halved inputs.
    const Bytes one = ReadAll(first.toStdString());
    const Bytes two = ReadAll(second.toStdString());
    // Where both inputs have samples: the shorter length, or the whole file when the same file was
    // picked twice.
    const int sharedWords = secondWords ? std::min(firstWords, secondWords) : firstWords;
    for (int word = 0; word < sharedWords; ++word) {
        const std::size_t at = 44 + static_cast<std::size_t>(word) * 2;
        QCOMPARE(WordAt(written, at),
                 static_cast<std::int16_t>(WordAt(one, at) / 2 + WordAt(two, at) / 2));
    }
    // Nothing but the output is left in its folder.
    QCOMPARE(
        std::distance(std::filesystem::directory_iterator(QFileInfo(output).path().toStdString()),
                      std::filesystem::directory_iterator()),
        std::ptrdiff_t{1});

    QVERIFY(!form.Busy);
    QCOMPARE(form.pointer().value(), 0);
    QCOMPARE(form.Text1->text(), first);
    QCOMPARE(form.Text2->text(), second);
}

// The result's container follows the name it is saved under; a lossless one holds the samples
// of the WAV result (two 16-bit files: the word mix's), any other name gets the WAV result.
void Form1Test::savedUnderAContainersName_data() {
#ifdef TESSALOOM_READS_SOUND
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("container");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("FLAC") << QStringLiteral("merged.flac") << static_cast<int>(SF_FORMAT_FLAC)
                          << true;
    QTest::newRow("AIFF") << QStringLiteral("Merged.AIFF") << static_cast<int>(SF_FORMAT_AIFF)
                          << true;
    QTest::newRow("Ogg Vorbis") << QStringLiteral("merged.ogg") << static_cast<int>(SF_FORMAT_OGG)
                                << false;
    QTest::newRow("any other name")
        << QStringLiteral("merged.mix") << static_cast<int>(SF_FORMAT_WAV) << true;
#endif
}

void Form1Test::savedUnderAContainersName() {
#ifndef TESSALOOM_READS_SOUND
    // Skipped unless the build reads sound files through libsndfile.
    QSKIP("this build does not convert");
#else
    QFETCH(QString, name);
    QFETCH(int, container);
    QFETCH(bool, lossless);
    MainWindowBench bench;
    const QString first = bench.folder.put(QStringLiteral("In/first.wav"), Wave(3001, 21));
    const QString second = bench.folder.put(QStringLiteral("In/second.wav"), Wave(2000, 22));
    const QString output = bench.folder.putFolder(QStringLiteral("Out")) + QLatin1Char('/') + name;
    Form1& form = bench.open();
    bench.port.openAnswers = {first, second};
    Click(form.PushButton1);
    Click(form.PushButton3);
    bench.port.saveAnswers = {output};
    Click(form.PushButton2);
    QCOMPARE(Messages(bench.port), QStringList{kDone});

    // libsndfile expects a zeroed SF_INFO when opening a file to read.
    SF_INFO info{};
    SNDFILE* file = sf_open(output.toStdString().c_str(), SFM_READ, &info);
    QVERIFY2(file, sf_strerror(nullptr));
    std::vector<short> words(static_cast<std::size_t>(info.frames));
    sf_readf_short(file, words.data(), info.frames);
    sf_close(file);
    QCOMPARE(info.format & SF_FORMAT_TYPEMASK, container);
    // 3001 frames is the length of the longer input.
    QCOMPARE(info.frames, sf_count_t{3001});
    // The lossy Ogg row checks only the container and the frame count, since its samples change.
    if (lossless) {
        // The word mix: each word the sum of both inputs' halved words, the first's alone after
        // the second's end.
        const Bytes one = ReadAll(first.toStdString());
        const Bytes two = ReadAll(second.toStdString());
        for (std::size_t word = 0; word < words.size(); ++word) {
            const std::size_t at = 44 + word * 2;
            // Below word 2000 both inputs contribute; from word 2000 on, only the first file's
            // halved word remains. Word 2500, for example, expects the first file's word divided
            // by 2.
            const int expected = WordAt(one, at) / 2 + (word < 2000 ? WordAt(two, at) / 2 : 0);
            QCOMPARE(static_cast<int>(words[word]), expected);
        }
    }
#endif
}

// A name typed in another case than the file's passes the search ("file found") and mixes the
// file it found: one "Done.", no report, the result of that file; and that file, chosen as the
// output, is refused as an input.
void Form1Test::typedInAnotherCaseMixesTheFileFound() {
    MainWindowBench bench;
    const QString first = bench.folder.put(QStringLiteral("In/a16.wav"), Wave(3000, 31));
    const QString second = bench.folder.put(QStringLiteral("In/second.wav"), Wave(1200, 32));
    const QString typed = bench.folder.file(QStringLiteral("In/A16.WAV"));
    // The typed spelling does not exist as a path here, so any match must come from the window's
    // own search for the file.
    QVERIFY(!QFileInfo::exists(typed));
    const QString output = bench.folder.putFolder(QStringLiteral("Out")) + "/merged.wav";
    Form1& form = bench.open();
    QTest::keyClicks(form.Text1, typed);
    QTest::keyClicks(form.Text2, second);
    // The first mix saves to output. The second names the found first file as the output, which
    // must be refused.
    bench.port.saveAnswers = {output, first};

    Click(form.PushButton2);
    QCOMPARE(Messages(bench.port), QStringList{kDone});
    QVERIFY(Reports(bench.port).empty());
    QVERIFY(ReadAll(output.toStdString()) == ReferenceMix(first, second));

    const Bytes firstBefore = ReadAll(first.toStdString());
    Click(form.PushButton2);
    const QStringList messages = Messages(bench.port);
    QCOMPARE(messages.size(), qsizetype{2});
    QVERIFY2(messages.back().startsWith(
                 QStringLiteral("The merged file cannot be one of the two wave files:\r\r")),
             qPrintable(messages.back()));
    // The refused run leaves the input unchanged and the box still holding the spelling the user
    // typed.
    QVERIFY(ReadAll(first.toStdString()) == firstBefore);
    QCOMPARE(form.Text1->text(), typed);
}

void Form1Test::outputNamingAnInputIsRefused_data() {
    QTest::addColumn<QString>("output");
    QTest::newRow("the first input") << "In/first.wav";
    QTest::newRow("the second input") << "In/second.wav";
    // Spelled with ".." and "." segments, it must still be recognised as the first input.
    QTest::newRow("the first input, spelled another way") << "In/../In/./first.wav";
}

void Form1Test::outputNamingAnInputIsRefused() {
    QFETCH(QString, output);
    MainWindowBench bench;
    const QString first = bench.folder.put(QStringLiteral("In/first.wav"), Wave(1024, 41));
    const QString second = bench.folder.put(QStringLiteral("In/second.wav"), Wave(512, 42));
    const Bytes firstBefore = ReadAll(first.toStdString());
    const Bytes secondBefore = ReadAll(second.toStdString());
    Form1& form = bench.open();
    QTest::keyClicks(form.Text1, first);
    QTest::keyClicks(form.Text2, second);
    bench.port.saveAnswers = {bench.folder.file(output)};

    Click(form.PushButton2);

    // The window refuses it with a plain message before anything is mixed: no report, no
    // "Done.".
    QVERIFY(Reports(bench.port).empty());
    const QStringList messages = Messages(bench.port);
    QCOMPARE(messages.size(), qsizetype{1});
    QVERIFY2(messages.front().startsWith(
                 QStringLiteral("The merged file cannot be one of the two wave files:\r\r")),
             qPrintable(messages.front()));
    QVERIFY(messages.front().contains(bench.folder.file(output)));
    QVERIFY(ReadAll(first.toStdString()) == firstBefore);
    QVERIFY(ReadAll(second.toStdString()) == secondBefore);
    // In still holds only the two inputs, so nothing was written beside them.
    QCOMPARE(std::distance(std::filesystem::directory_iterator(
                               bench.folder.file(QStringLiteral("In")).toStdString()),
                           std::filesystem::directory_iterator()),
             std::ptrdiff_t{2});
    QVERIFY(!form.Busy);
    QCOMPARE(form.pointer().value(), 0);
    QCOMPARE(form.ProgressBar1->value(), 0);
}

void Form1Test::busyRefusesSecondStartAndKeepsHourglass() {
    MainWindowBench bench;
    const QString first = bench.folder.put(QStringLiteral("In/first.wav"), Wave(2048, 21));
    const QString second = bench.folder.put(QStringLiteral("In/second.wav"), Wave(1024, 22));
    const QString output = bench.folder.file(QStringLiteral("merged.wav"));

    // Set right after the window is built and before any mix runs, so the wrapper can reach the
    // window.
    Form1* window = nullptr;
    struct During {
        bool called = false;
        bool busy = false;
        int pointer = -1;
        Qt::CursorShape shape = Qt::ArrowCursor;
        QList<int> afterMoves;
        Qt::CursorShape shapeAfterMoves = Qt::ArrowCursor;
    } during;
    const QStringList moves = {QStringLiteral("PushButton4"), QStringLiteral("Form"),
                               QStringLiteral("PushButton2"), QStringLiteral("Frame1"),
                               QStringLiteral("PushButton7")};
    // Runs inside the Start Mixing click while the window is busy. It records the busy state,
    // tries a second start by click and by calling the handler directly, and moves the pointer
    // over buttons and background. Then it hands over to the real engine, so the output still
    // matches the reference.
    auto mixWatchingTheWindow = [&](const std::string& a, const std::string& b,
                                    const std::string& merged, const MixEvents& events) {
        during.called = true;
        during.busy = window->Busy;
        during.pointer = window->pointer().value();
        during.shape = window->cursor().shape();
        // A second start, by the button and by the handler itself, does nothing.
        Click(window->PushButton2);
        window->PushButton2_Click();
        for (const QString& name : moves) {
            MovePointer(SpotOf(*window, name));
            during.afterMoves << window->pointer().value();
        }
        during.shapeAfterMoves = window->cursor().shape();
        return MergeWave(a, b, merged, events);
    };
    Form1& form = bench.openShown(mixWatchingTheWindow);
    window = &form;
    // Before the mix, each spot must hit the widget it names, so the moves inside the mix test
    // what they say.
    for (const QString& name : moves) {
        const Spot spot = SpotOf(form, name);
        QCOMPARE(WidgetAt(spot), spot.hits);
    }
    QTest::keyClicks(form.Text1, first);
    QTest::keyClicks(form.Text2, second);
    bench.port.saveAnswers = {output};

    Click(form.PushButton2);

    QVERIFY(during.called);
    QVERIFY(during.busy);
    // During the mix the pointer value is 11 with a wait cursor, and no move changes it, although
    // moving onto a button otherwise gives 99.
    QCOMPARE(during.pointer, 11);
    QCOMPARE(during.shape, Qt::WaitCursor);
    QCOMPARE(during.afterMoves, QList<int>(moves.size(), 11));
    QCOMPARE(during.shapeAfterMoves, Qt::WaitCursor);
    // A single save dialog shows that neither second start got that far.
    QCOMPARE(DialogCount(bench.port, QStringLiteral("save")), 1);
    QCOMPARE(Messages(bench.port), QStringList{kDone});
    QCOMPARE(bench.port.unexpected, QStringList());
    QVERIFY(ReadAll(output.toStdString()) == ReferenceMix(first, second));

    // Once the mix is over, the same moves switch the pointer again.
    QVERIFY(!form.Busy);
    QCOMPARE(form.pointer().value(), 0);
    MovePointer(SpotOf(form, QStringLiteral("PushButton4")));
    // After the mix, the buttons set 99 again and a frame sets 0.
    QCOMPARE(form.pointer().value(), 99);
    MovePointer(SpotOf(form, QStringLiteral("Frame1")));
    QCOMPARE(form.pointer().value(), 0);
}

void Form1Test::pointer_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("expected");

    // From the background, every one of the seven buttons sets 99.
    for (int button = 1; button <= 7; ++button) {
        const QString name = QStringLiteral("PushButton%1").arg(button);
        QTest::addRow("background to %s", qPrintable(name)) << "Form" << name << 99;
    }
    QTest::newRow("button to background") << "PushButton4"
                                          << "Form" << 0;
    QTest::newRow("button to 2nd File frame") << "PushButton2"
                                              << "Frame1" << 0;
    QTest::newRow("button to 1st File frame") << "PushButton7"
                                              << "Frame2" << 0;
    QTest::newRow("frame's own button to the frame") << "PushButton3"
                                                     << "Frame1" << 0;
    // A box or the progress bar keeps whatever value the pointer brought: 99 when it came from a
    // button, 0 when it came from a frame.
    QTest::newRow("first box keeps the value") << "PushButton1"
                                               << "Text1" << 99;
    QTest::newRow("second box keeps the value") << "PushButton3"
                                                << "Text2" << 99;
    QTest::newRow("progress bar keeps the value") << "PushButton2"
                                                  << "ProgressBar1" << 99;
    QTest::newRow("first box keeps the default") << "Frame2"
                                                 << "Text1" << 0;
}

void Form1Test::pointer() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, expected);
    MainWindowBench bench;
    Form1& form = bench.openShown();
    const Spot start = SpotOf(form, from);
    const Spot end = SpotOf(form, to);
    // Both spots must hit their widgets, or the pointer values would test the wrong places.
    QCOMPARE(WidgetAt(start), start.hits);
    QCOMPARE(WidgetAt(end), end.hits);

    MovePointer(start);
    // The starting value is 99 over a button and 0 anywhere else.
    QCOMPARE(form.pointer().value(), from.startsWith(QLatin1String("PushButton")) ? 99 : 0);
    MovePointer(end);
    QCOMPARE(form.pointer().value(), expected);
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);  // no hand cursor beside the program
}

void Form1Test::help() {
    MainWindowBench bench;
    Form1& form = bench.open();
    QTest::keyClicks(form.Text1, QStringLiteral("/kept/first.wav"));

    // Help shows only its message and leaves the boxes, dialogs and folders untouched.
    Click(form.PushButton4);

    QCOMPARE(bench.port.messages.size(), std::size_t{1});
    const RecordedMessage& help = bench.port.messages.front();
    QCOMPARE(help.text, QStringLiteral("Questions? Please contact Team Quillmere at ") +
                            QStringLiteral(TESSALOOM_TEST_CONTACT_PAGE));
    QCOMPARE(help.style, 0);
    QCOMPARE(help.caption, QString());
    QCOMPARE(bench.port.dialogs.size(), std::size_t{0});
    QCOMPARE(bench.port.openedFolders, QStringList());
    QCOMPARE(form.Text1->text(), QStringLiteral("/kept/first.wav"));
    QCOMPARE(form.Text2->text(), QString());
}

void Form1Test::samples_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("samplesThere");

    QTest::newRow("yes, samples there") << int{kAnswerYes} << true;
    QTest::newRow("no, samples there") << int{kAnswerNo} << true;
    QTest::newRow("yes, no samples folder") << int{kAnswerYes} << false;
    QTest::newRow("no, no samples folder") << int{kAnswerNo} << false;
}

// The boxes and the store take the two sample paths whatever the answer and whether or not the
// files exist. Only a yes opens the Samples folder.
void Form1Test::samples() {
    QFETCH(int, answer);
    QFETCH(bool, samplesThere);
    MainWindowBench bench;
    if (samplesThere) {
        bench.folder.put(QStringLiteral("Samples/sample1.wav"), Wave(512, 31));
        bench.folder.put(QStringLiteral("Samples/sample2.wav"), Wave(512, 32));
    }
    Form1& form = bench.open();
    bench.port.answers = {answer};

    Click(form.PushButton5);

    QCOMPARE(bench.port.messages.size(), std::size_t{1});
    const RecordedMessage& question = bench.port.messages.front();
    QCOMPARE(question.text, kSamplesQuestion);
    QCOMPARE(question.style, 4);
    QCOMPARE(question.caption, QString());

    const QString sample1 = bench.folder.file(QStringLiteral("Samples/sample1.wav"));
    const QString sample2 = bench.folder.file(QStringLiteral("Samples/sample2.wav"));
    QCOMPARE(form.Text1->text(), sample1);
    QCOMPARE(form.Text2->text(), sample2);
    QCOMPARE(StoredText(QStringLiteral("Text1")), sample1);
    QCOMPARE(StoredText(QStringLiteral("Text2")), sample2);

    if (answer == kAnswerYes) {
        QCOMPARE(bench.port.openedFolders.size(), qsizetype{1});
        // Compared after QDir::cleanPath, so only the folder it names matters, not how the path is
        // spelled.
        QCOMPARE(QDir::cleanPath(bench.port.openedFolders.front()),
                 bench.folder.file(QStringLiteral("Samples")));
    } else {
        QCOMPARE(bench.port.openedFolders, QStringList());
    }
    QCOMPARE(bench.port.dialogs.size(), std::size_t{0});
    QCOMPARE(bench.port.unexpected, QStringList());
}

void Form1Test::clear_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("both filled") << "/music/a.wav"
                                 << "/music/b.wav";
    QTest::newRow("only the first filled") << "/music/a.wav" << QString();
    QTest::newRow("only the second filled") << QString() << "/music/b.wav";
    QTest::newRow("both empty already") << QString() << QString();
}

void Form1Test::clear() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    MainWindowBench bench;
    Form1& form = bench.open();
    QTest::keyClicks(form.Text1, first);
    QTest::keyClicks(form.Text2, second);
    // A precondition: typing the first box has already stored its text.
    QCOMPARE(StoredText(QStringLiteral("Text1")), first);

    Click(form.PushButton6);

    QCOMPARE(form.Text1->text(), QString());
    QCOMPARE(form.Text2->text(), QString());
    QCOMPARE(StoredText(QStringLiteral("Text1")), QString());
    QCOMPARE(StoredText(QStringLiteral("Text2")), QString());
    QCOMPARE(bench.port.messages.size(), std::size_t{0});
    QCOMPARE(bench.port.dialogs.size(), std::size_t{0});
}

// The batch window is a separate, non-modal top-level window that replaces the main one. Closing
// it destroys it, and the main window comes back with its boxes as they were. Opening it again
// gives an empty first box and list, while the second box keeps what was typed in it.
void Form1Test::switchToBatchAndBack() {
    MainWindowBench bench;
    Form1& form = bench.openShown();
    QTest::keyClicks(form.Text1, QStringLiteral("/kept/first.wav"));
    QTest::keyClicks(form.Text2, QStringLiteral("/kept/second.wav"));

    Click(form.PushButton7);

    // QPointer becomes null once the batch window is destroyed.
    QPointer<Form2> batch = form.batchWindow();
    QVERIFY(batch);
    QVERIFY(batch->isVisible());
    QVERIFY(!form.isVisible());
    QVERIFY(!batch->parentWidget());
    QVERIFY(!batch->isModal());
    QCOMPARE(batch->windowTitle(), QStringLiteral("Mix Multiple WAV Files"));
    QCOMPARE(batch->ListView1->rowCount(), 0);
    QCOMPARE(batch->ListView1->columnCount(), 1);
    QCOMPARE(batch->ListView1->headerItem()->text(0), QStringLiteral(" WAV Files"));
    QCOMPARE(batch->Text1->text(), QString());

    // Leave something behind in the batch window.
    QTest::keyClicks(batch->Text1, QStringLiteral("/mix/with.wav"));
    batch->ListView1->appendRow(QStringLiteral("/list/one.wav"));
    // Select all first, so the typed folder replaces the box's text instead of being added to it.
    QTest::keySequence(batch->Text2, QKeySequence::SelectAll);
    QTest::keyClicks(batch->Text2, QStringLiteral("/results/"));

    QVERIFY(batch->close());
    // QTRY_VERIFY keeps running the event loop until the batch window is gone.
    QTRY_VERIFY(batch.isNull());
    QVERIFY(form.isVisible());
    QCOMPARE(form.batchWindow(), nullptr);
    QCOMPARE(form.Text1->text(), QStringLiteral("/kept/first.wav"));
    QCOMPARE(form.Text2->text(), QStringLiteral("/kept/second.wav"));

    // The second switch runs the batch window's start-up again.
    Click(form.PushButton7);

    batch = form.batchWindow();
    QVERIFY(batch);
    QVERIFY(batch->isVisible());
    QVERIFY(!form.isVisible());
    QCOMPARE(batch->Text1->text(), QString());
    QCOMPARE(batch->ListView1->rowCount(), 0);
    QCOMPARE(batch->ListView1->columnCount(), 1);
    QCOMPARE(batch->ListView1->headerItem()->text(0), QStringLiteral(" WAV Files"));
    QCOMPARE(batch->Text2->text(), QStringLiteral("/results/"));
    QCOMPARE(bench.port.messages.size(), std::size_t{0});
}

void Form1Test::closingMainWindow_data() {
    QTest::addColumn<bool>("batchOpen");
    QTest::newRow("batch window never opened") << false;
    QTest::newRow("batch window open") << true;
}

// Closing the main window also destroys an open batch window, and batchWindow then returns null.
void Form1Test::closingMainWindow() {
    QFETCH(bool, batchOpen);
    MainWindowBench bench;
    Form1& form = bench.openShown();
    QPointer<Form2> batch;
    if (batchOpen) {
        Click(form.PushButton7);
        batch = form.batchWindow();
        QVERIFY(batch);
        QVERIFY(batch->isVisible());
    }

    QVERIFY(form.close());

    // Checked right after close, with no event loop run, so the batch window must already be gone.
    QVERIFY(batch.isNull());
    QCOMPARE(form.batchWindow(), nullptr);
    QVERIFY(!form.isVisible());
    QCOMPARE(bench.port.messages.size(), std::size_t{0});
}

int main(int argc, char** argv) {
    return RunWindowTests<Form1Test>(argc, argv);
}

#include "form1_test.moc"
