// Tests of the ways into the main window beside its buttons: files dragged onto its two boxes
// (real QMimeData with file URLs, delivered as the drag manager delivers them).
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
#include "ui/main/form1.h"
#include "window_test_support.h"

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// One main window on a scripted port, shown, with a folder of files to drop.
class MainWindowBench {
  public:
    MainWindowBench() : reports_(port) {
        form = std::make_unique<Form1>(WindowServices{&port, MergeWave, program.path()});
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) {
            qWarning("The main window was not exposed");
        }
    }
    ~MainWindowBench() { form.reset(); }
    MainWindowBench(const MainWindowBench&) = delete;
    MainWindowBench& operator=(const MainWindowBench&) = delete;

    QLineEdit* box(int number) const { return number == 1 ? form->Text1 : form->Text2; }
    QString path(const QString& relative) const { return files.file(relative); }
    // Makes the fixture a name stands for: "*.txt" a text file, "pipe.wav" a FIFO, "gone.wav"
    // nothing, a name without a dot a folder holding one WAV file; any other name a WAV file.
    bool make(const QString& relative) const {
        if (relative.endsWith(QLatin1String(".txt"))) {
            files.put(relative, {'n', 'o', 't', 'e', '\n'});
        } else if (relative == QLatin1String("pipe.wav")) {
            return ::mkfifo(path(relative).toLocal8Bit().constData(), 0644) == 0;
        } else if (!relative.contains(QLatin1Char('.'))) {
            files.put(relative + QStringLiteral("/inside.wav"), CanonicalWav(Ramp(32, 2)));
        } else if (relative != QLatin1String("gone.wav")) {
            files.put(relative, CanonicalWav(Ramp(32, 1)));
        }
        return true;
    }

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

    void dropOnBox_data();
    void dropOnBox();
    void dropTakesACopyNeverAMove();
};

void Form1DropAndMenuTest::dropOnBox_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("taken");  // empty: the drop is refused and the box keeps its text

    for (int box : {1, 2}) {
        const QByteArray on = " on box " + QByteArray::number(box);
        QTest::newRow("one WAV file" + on) << box << QStringList{"a.wav"} << "a.wav";
        QTest::newRow("several: the first WAV file" + on)
            << box << QStringList{"notes.txt", "b.wav", "a.wav"} << "b.wav";
        QTest::newRow("a folder and a WAV file" + on)
            << box << QStringList{"folder", "a.wav"} << "a.wav";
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
    bench.form->Text1->setText(before);
    bench.form->Text2->setText(before);

    // A refused drag is dropped anyway, to show that the drop itself is checked.
    const DragResult result = DragAndDrop(bench.box(box), FileUrls(paths), {}, taken.isEmpty());

    QCOMPARE(result.receiver, bench.box(box));
    QCOMPARE(result.entered, !taken.isEmpty());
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
    MainWindowBench bench;
    QVERIFY(bench.make(QStringLiteral("a.wav")));
    const QList<QUrl> urls = FileUrls({bench.path(QStringLiteral("a.wav"))});

    const DragResult moveOnly = DragAndDrop(bench.form->Text1, urls, {Qt::MoveAction});
    QCOMPARE(moveOnly.action, Qt::IgnoreAction);
    QCOMPARE(bench.form->Text1->text(), QString());

    const DragResult moveProposed =
        DragAndDrop(bench.form->Text1, urls, {Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier});
    QCOMPARE(moveProposed.proposed, Qt::MoveAction);
    QCOMPARE(moveProposed.action, Qt::CopyAction);
    QCOMPARE(bench.form->Text1->text(), bench.path(QStringLiteral("a.wav")));
}

int main(int argc, char** argv) {
    return RunWindowTests<Form1DropAndMenuTest>(argc, argv);
}

#include "form1_drop_and_menu_test.moc"
