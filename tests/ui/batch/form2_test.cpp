// Tests of the batch window's frame, driven through its widgets: its start-up (caption, icon, the
// list's column, the colours, the hand cursor and the reports), the remembered output folder,
// the pointer handling with its busy rule, and closing it back to the main window.
//
// The batch commands are not tested here. Settings go to the real store in the temporary
// configuration folder that main() sets up, whose home folder has no desktop settings, so the
// desktop folder is the home's "Desktop" where a test makes it, and the home folder otherwise.
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>
#include <QTreeWidgetItem>
#include <optional>

#include "app/error_report.h"
#include "app/settings.h"
#include "ui/batch/form2.h"
#include "ui/common/conventions.h"
#include "window_test_support.h"

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

const QString kFormLoad = QStringLiteral("in Corvellan2021/08/31.Form2.Form_Load ");
const QString kOutputKey = QStringLiteral("Form2Text2");

// The default output folder with its trailing separator: the home's "Desktop" where it exists,
// otherwise the home folder itself (a fresh account has no desktop folder).
QString DesktopFolder() {
    const QString home = qEnvironmentVariable("HOME");
    const QString desktop = home + QStringLiteral("/Desktop");
    return QFileInfo(desktop).isDir() ? desktop + QLatin1Char('/') : home + QLatin1Char('/');
}

// One batch window on a scripted port, with its own program folder and a stand-in for the main
// window that closing it shows again. Error reports land in the port while it lives.
class BatchWindowBench {
  public:
    BatchWindowBench() : reports_(port) {}
    ~BatchWindowBench() { delete form.data(); }
    BatchWindowBench(const BatchWindowBench&) = delete;
    BatchWindowBench& operator=(const BatchWindowBench&) = delete;

    ProgramFolder folder;
    ScriptedPort port;
    QWidget mainWindow;
    QPointer<Form2> form;

    Form2& open() {
        form = new Form2(WindowServices{&port, MergeWave, folder.path()}, &mainWindow);
        return *form;
    }
    Form2& openShown() {
        open();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.data())) {
            qWarning("The batch window was not exposed");
        }
        return *form;
    }

  private:
    ReportsIntoPort reports_;
};

// The places of the batch window the pointer is moved to, by control name ("Form" is the
// window's background).
Spot SpotOf(Form2& form, const QString& name) {
    return SpotOfControl(&form,
                         {
                             {QStringLiteral("PushButton2"), form.PushButton2},
                             {QStringLiteral("PushButton3"), form.PushButton3},
                             {QStringLiteral("PushButton4"), form.PushButton4},
                             {QStringLiteral("PushButton5"), form.PushButton5},
                             {QStringLiteral("PushButton6"), form.PushButton6},
                             {QStringLiteral("PushButton7"), form.PushButton7},
                             {QStringLiteral("PushButton8"), form.PushButton8},
                             {QStringLiteral("Text1"), form.Text1},
                             {QStringLiteral("Text2"), form.Text2},
                             {QStringLiteral("ListView1"), form.ListView1},
                             {QStringLiteral("Frame1"), form.Frame1},
                             {QStringLiteral("Frame2"), form.Frame2},
                         },
                         name);
}

QImage IconImage(const QIcon& icon) {
    return icon.pixmap(32, 32).toImage();
}

}  // namespace

class Form2Test : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();

    void startUp_data();
    void startUp();
    void outputFolderAtStartUp_data();
    void outputFolderAtStartUp();
    void typingStoresOutputFolder();
    void pointer_data();
    void pointer();
    void closeShowsMainWindowAndReopeningStartsAfresh();
};

void Form2Test::initTestCase() {
    QCOMPARE(QFileInfo(SettingsLocation()).absoluteFilePath(),
             QFileInfo(StoreFile()).absoluteFilePath());
    QVERIFY(QApplication::palette().color(QPalette::Button) != QColor(Qt::white));
    QVERIFY(!qEnvironmentVariableIsEmpty("HOME"));
}

void Form2Test::init() {
    ClearStore();
}

void Form2Test::startUp_data() {
    QTest::addColumn<HandCursor>("cursor");
    QTest::addColumn<QList<int>>("reportLines");
    QTest::addColumn<bool>("customCursor");

    QTest::newRow("no hand cursor") << HandCursor::None << QList<int>{} << false;
    QTest::newRow("hand cursor") << HandCursor::Valid << QList<int>{} << true;
    QTest::newRow("unreadable cursor") << HandCursor::Garbage << QList<int>{106} << false;
    QTest::newRow("folder named like the cursor") << HandCursor::Folder << QList<int>{106} << false;
}

void Form2Test::startUp() {
    QFETCH(HandCursor, cursor);
    QFETCH(QList<int>, reportLines);
    QFETCH(bool, customCursor);

    BatchWindowBench bench;
    PutHandCursor(bench.folder, cursor, 6, 3);

    Form2& form = bench.open();

    const std::vector<RecordedMessage> reports = Reports(bench.port);
    QCOMPARE(qsizetype(reports.size()), reportLines.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const QString ending = ReportEnding(kFormLoad, reportLines[static_cast<qsizetype>(i)]);
        QVERIFY2(reports[i].text.endsWith(ending), qPrintable(reports[i].text));
        QVERIFY(reports[i].text.size() > ending.size());  // a description comes first
        QCOMPARE(reports[i].style, 48);
    }
    QCOMPARE(Messages(bench.port), QStringList());

    // Every step after a failing one ran.
    QCOMPARE(form.windowTitle(), QStringLiteral("Mix Multiple WAV Files"));
    QVERIFY(!form.windowIcon().isNull());
    QCOMPARE(IconImage(form.windowIcon()), IconImage(ApplicationIcon()));
    QCOMPARE(form.ListView1->columnCount(), 1);
    QCOMPARE(form.ListView1->headerItem()->text(0), QStringLiteral(" WAV Files"));
    QVERIFY(!form.ListView1->isHeaderHidden());
    QCOMPARE(form.ListView1->rowCount(), 0);
    QCOMPARE(form.Text1->text(), QString());
    QCOMPARE(form.Text2->text(), DesktopFolder());

    QCOMPARE(form.pointer().hasCustomCursor(), customCursor);
    QCOMPARE(form.pointer().value(), 0);
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    for (QWidget* surface : {static_cast<QWidget*>(&form), static_cast<QWidget*>(form.Frame1),
                             static_cast<QWidget*>(form.Frame2)}) {
        QCOMPARE(surface->palette().color(QPalette::Window), buttonFace);
    }

    // Laid out on the screen, the column keeps its width and the buttons show the hand.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.ListView1->columnWidth(0), qRound(7000 / 15.0));
    MovePointer(SpotOf(form, QStringLiteral("PushButton7")));
    QCOMPARE(form.pointer().value(), 99);
    QCOMPARE(form.cursor().shape(), customCursor ? Qt::BitmapCursor : Qt::ArrowCursor);
    if (customCursor) {
        QCOMPARE(form.cursor().hotSpot(), QPoint(6, 3));
    }
}

void Form2Test::outputFolderAtStartUp_data() {
    QTest::addColumn<bool>("storedBefore");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("desktopMade");  // the home holds a "Desktop" folder
    QTest::addColumn<QString>("expected");  // "{home}" stands for the home folder

    QTest::newRow("nothing stored: the desktop folder")
        << false << QString() << true << "{home}/Desktop/";
    QTest::newRow("nothing stored, no desktop folder: the home folder")
        << false << QString() << false << "{home}/";
    QTest::newRow("a folder stored") << true << "/data/mixes/" << false << "/data/mixes/";
    QTest::newRow("a folder without separator")
        << true << "/data/other mixes" << false << "/data/other mixes";
    QTest::newRow("empty text stored") << true << QString() << false << QString();
}

void Form2Test::outputFolderAtStartUp() {
    QFETCH(bool, storedBefore);
    QFETCH(QString, stored);
    QFETCH(bool, desktopMade);
    QFETCH(QString, expected);
    if (storedBefore) {
        Store(kOutputKey, stored);
    }
    const QString home = qEnvironmentVariable("HOME");
    expected.replace(QStringLiteral("{home}"), home);
    const QString desktop = home + QStringLiteral("/Desktop");
    if (desktopMade) {
        QVERIFY(QDir().mkpath(desktop));
    }
    const auto removeDesktop = qScopeGuard([&] { QDir().rmdir(desktop); });

    BatchWindowBench bench;
    Form2& form = bench.open();

    QCOMPARE(form.Text2->text(), expected);
    QCOMPARE(StoredText(kOutputKey), expected);
    QCOMPARE(bench.port.messages.size(), std::size_t{0});
}

void Form2Test::typingStoresOutputFolder() {
    Store(kOutputKey, QStringLiteral("/before/"));
    BatchWindowBench bench;
    Form2& form = bench.open();
    QCOMPARE(form.Text2->text(), QStringLiteral("/before/"));

    QTest::keySequence(form.Text2, QKeySequence::SelectAll);
    QTest::keyClick(form.Text2, Qt::Key_Delete);
    QCOMPARE(StoredText(kOutputKey), QString());
    const QString folder = QStringLiteral("/Results/Run 3/");
    for (qsizetype typed = 1; typed <= folder.size(); ++typed) {
        QTest::keyClick(form.Text2, folder.at(typed - 1).toLatin1());
        QCOMPARE(StoredText(kOutputKey), folder.left(typed));
    }
    QTest::keyClick(form.Text2, Qt::Key_Backspace);
    QCOMPARE(StoredText(kOutputKey), folder.chopped(1));

    // The file to mix with is not remembered: only the output folder is in the store.
    QTest::keyClicks(form.Text1, QStringLiteral("/mix/with.wav"));
    QSettings store(StoreFile(), QSettings::IniFormat);
    store.beginGroup(QStringLiteral("Tessaloom Software"));
    QCOMPARE(store.childKeys(), QStringList{kOutputKey});
}

void Form2Test::pointer_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("expected");

    struct Move {
        const char* from;
        const char* to;
        int idle;  // the value when the window is not busy
    };
    const Move moves[] = {
        {"Form", "PushButton2", 99},  {"Form", "PushButton3", 99},  {"Form", "PushButton4", 99},
        {"Form", "PushButton5", 99},  {"Form", "PushButton6", 99},  {"Form", "PushButton7", 99},
        {"Form", "PushButton8", 99},  {"PushButton3", "Form", 0},   {"PushButton3", "ListView1", 0},
        {"PushButton2", "Text1", 0},  {"PushButton8", "Text2", 0},  {"PushButton8", "Frame1", 0},
        {"PushButton2", "Frame2", 0}, {"PushButton7", "Frame1", 0},
    };
    for (const Move& move : moves) {
        QTest::addRow("%s to %s", move.from, move.to)
            << QString::fromLatin1(move.from) << QString::fromLatin1(move.to) << false << move.idle;
        QTest::addRow("busy, %s to %s", move.from, move.to)
            << QString::fromLatin1(move.from) << QString::fromLatin1(move.to) << true << 11;
    }
}

void Form2Test::pointer() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, busy);
    QFETCH(int, expected);

    BatchWindowBench bench;
    PutHandCursor(bench.folder, HandCursor::Valid, 2, 2);
    Form2& form = bench.openShown();
    const Spot start = SpotOf(form, from);
    const Spot end = SpotOf(form, to);
    QCOMPARE(WidgetAt(start), start.hits);
    QCOMPARE(WidgetAt(end), end.hits);

    MovePointer(start);
    QCOMPARE(form.pointer().value(), from.startsWith(QLatin1String("PushButton")) ? 99 : 0);
    if (busy) {
        form.pointer().set(11);  // as a batch run does while it works
    }
    MovePointer(end);

    QCOMPARE(form.pointer().value(), expected);
    const Qt::CursorShape shape = expected == 11   ? Qt::WaitCursor
                                  : expected == 99 ? Qt::BitmapCursor
                                                   : Qt::ArrowCursor;
    QCOMPARE(form.cursor().shape(), shape);
}

void Form2Test::closeShowsMainWindowAndReopeningStartsAfresh() {
    Store(kOutputKey, QStringLiteral("/first/"));
    BatchWindowBench bench;
    Form2& form = bench.openShown();
    QVERIFY(!bench.mainWindow.isVisible());
    QTest::keyClicks(form.Text1, QStringLiteral("/mix/with.wav"));
    form.ListView1->appendRow(QStringLiteral("/list/one.wav"));
    form.ListView1->appendRow(QStringLiteral("/list/two.wav"));
    QTest::keyClick(form.Text2, Qt::Key_End);
    QTest::keyClicks(form.Text2, QStringLiteral("second/"));

    QPointer<Form2> closed = bench.form;
    QVERIFY(form.close());

    QVERIFY(bench.mainWindow.isVisible());
    QTRY_VERIFY(closed.isNull());
    QCOMPARE(StoredText(kOutputKey), QStringLiteral("/first/second/"));

    Form2& again = bench.openShown();
    QCOMPARE(again.Text1->text(), QString());
    QCOMPARE(again.ListView1->rowCount(), 0);
    QCOMPARE(again.ListView1->columnCount(), 1);
    QCOMPARE(again.ListView1->headerItem()->text(0), QStringLiteral(" WAV Files"));
    QCOMPARE(again.Text2->text(), QStringLiteral("/first/second/"));
    QCOMPARE(bench.port.messages.size(), std::size_t{0});
}

int main(int argc, char** argv) {
    return RunWindowTests<Form2Test>(argc, argv);
}

#include "form2_test.moc"
