// Both windows as the forms lay them out and as the keyboard drives them: every control's place
// and font from the forms' tables (twips, 15 to a pixel, rounded), fixed-size windows without a
// maximize button, Enter on a focused button, Enter in a file box, and list rows longer than the
// list.
#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "engine/merge_wave.h"
#include "ui/batch/form2.h"
#include "ui/main/form1.h"
#include "window_test_support.h"

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

struct Placed {
    QString name;
    QWidget* widget;
    int left, top, width, height;  // twips, as the form's table gives them
    double pointSize;
};

// Converts twips to pixels at 15 twips a pixel, rounded by qRound: 345 twips give 23 px, 8040 give
// 536, and 7000 give 466.67, which rounds to 467.
int Round(int twips) {
    return qRound(twips / 15.0);
}

// For each control, compares its geometry with the rounded table rectangle, then checks that its
// font is bold Arial of exactly the given point size. Geometry is taken relative to the parent
// widget, so controls inside a frame are checked against the frame's corner. A failed place names
// the control and its actual x, y, width and height, so the message can be read straight against
// the table.
void CheckPlaces(const std::vector<Placed>& controls) {
    for (const Placed& c : controls) {
        const QRect expected(Round(c.left), Round(c.top), Round(c.width), Round(c.height));
        QVERIFY2(c.widget->geometry() == expected, qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                                  .arg(c.name)
                                                                  .arg(c.widget->x())
                                                                  .arg(c.widget->y())
                                                                  .arg(c.widget->width())
                                                                  .arg(c.widget->height())));
        QCOMPARE(c.widget->font().family(), QStringLiteral("Arial"));
        QVERIFY2(c.widget->font().bold(), qPrintable(c.name));
        // An exact comparison of doubles, so the table must give sizes such as 11.25 exactly as
        // the font reports them.
        QCOMPARE(c.widget->font().pointSizeF(), c.pointSize);
    }
}

// Holds a program folder, a scripted port and one main window. reports_ is bound to port from
// construction, so error reports land in this bench's port while it lives.
class Bench {
  public:
    Bench() : reports_(port) {}
    // The window is destroyed in the body, before any member goes. Without this, reports_,
    // declared last, would be destroyed first and the window would still exist after its reports
    // stopped reaching the port.
    ~Bench() { form.reset(); }
    // Not copyable, because the window and reports_ both refer to this bench's own port.
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Builds the main window on the scripted port, with the real mixer and the bench's folder as
    // the program folder. It then shows the window and makes it the active one, so key clicks in
    // the tests go to its focused widget. A second call replaces the earlier window.
    Form1& open() {
        form = std::make_unique<Form1>(WindowServices{&port, MergeWave, folder.path()});
        form->show();
        QApplication::setActiveWindow(form.get());
        return *form;
    }

    ProgramFolder folder;
    ScriptedPort port;
    std::unique_ptr<Form1> form;

  private:
    ReportsIntoPort reports_;
};

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT

  private slots:
    // Empties the settings store before every test function, so no window starts with boxes stored
    // by an earlier test.
    void init() { ClearStore(); }

    void mainWindowFromTheTable();
    void batchWindowFromTheTable();
    void enterPressesTheFocusedButton();
    void enterInFileBoxStartsNothing();
    void longRowsCanBeRead();
    void batchWindowOpensOverTheMainWindowOnTheScreen_data();
    void batchWindowOpensOverTheMainWindowOnTheScreen();
};

void LayoutTest::mainWindowFromTheTable() {
    Bench bench;
    Form1& f = bench.open();
    // 8040 by 3915 twips comes to 536 by 261 pixels.
    QCOMPARE(f.size(), QSize(Round(8040), Round(3915)));
    // An equal minimum and maximum size means the user cannot resize the window.
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QVERIFY(!f.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(f.font().pointSizeF(), 9.0);
    // The coordinates of Text1 and PushButton1, and of Text2 and PushButton3, are relative to
    // their frames, which is why two controls share 240,300. The parent checks after this confirm
    // that the controls sit inside the frames.
    CheckPlaces({
        {"PushButton4", f.PushButton4, 120, 120, 3840, 405, 11.25},
        {"PushButton5", f.PushButton5, 4080, 120, 3840, 405, 11.25},
        {"PushButton6", f.PushButton6, 120, 630, 3840, 405, 11.25},
        {"PushButton7", f.PushButton7, 4080, 630, 3840, 405, 11.25},
        {"Frame2", f.Frame2, 120, 1095, 7800, 800, 9},
        {"Text1", f.Text1, 240, 300, 6615, 345, 9},
        {"PushButton1", f.PushButton1, 6960, 300, 600, 345, 11.25},
        {"Frame1", f.Frame1, 120, 1950, 7800, 800, 9},
        {"Text2", f.Text2, 240, 300, 6615, 345, 9},
        {"PushButton3", f.PushButton3, 6960, 300, 600, 345, 11.25},
        {"PushButton2", f.PushButton2, 120, 2860, 7800, 405, 11.25},
        {"ProgressBar1", f.ProgressBar1, 120, 3390, 7800, 405, 9},
    });
    QCOMPARE(f.Text1->parentWidget(), f.Frame2);
    QCOMPARE(f.PushButton3->parentWidget(), f.Frame1);
}

void LayoutTest::batchWindowFromTheTable() {
    Bench bench;
    Form1& main = bench.open();
    // The batch window exists only after the switch button is pressed; batchWindow returns it.
    QTest::mouseClick(main.PushButton7, Qt::LeftButton);
    Form2* b = main.batchWindow();
    QVERIFY(b);
    // 8040 by 6555 twips comes to 536 by 437 pixels.
    QCOMPARE(b->size(), QSize(Round(8040), Round(6555)));
    QCOMPARE(b->minimumSize(), b->maximumSize());
    QVERIFY(!b->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    CheckPlaces({
        {"ListView1", b->ListView1, 120, 120, 7800, 2535, 9},
        {"PushButton3", b->PushButton3, 120, 2750, 3840, 405, 11.25},
        {"PushButton4", b->PushButton4, 4080, 2750, 3840, 405, 11.25},
        {"PushButton6", b->PushButton6, 120, 3260, 3840, 405, 11.25},
        {"PushButton5", b->PushButton5, 4080, 3260, 3840, 405, 11.25},
        {"Frame2", b->Frame2, 120, 3735, 7800, 800, 9},
        {"Text1", b->Text1, 240, 300, 6615, 345, 9},
        {"PushButton2", b->PushButton2, 6960, 300, 600, 345, 11.25},
        {"Frame1", b->Frame1, 120, 4575, 7800, 810, 9},
        {"Text2", b->Text2, 240, 300, 6630, 345, 9},
        {"PushButton8", b->PushButton8, 6960, 300, 600, 345, 11.25},
        {"PushButton7", b->PushButton7, 120, 5510, 7800, 405, 11.25},
        {"ProgressBar1", b->ProgressBar1, 120, 6030, 7800, 405, 9},
    });
    // The list's single column is 7000 twips wide, which rounds to 467 pixels.
    QCOMPARE(b->ListView1->columnWidth(0), Round(7000));
}

// Enter presses the button that has the focus, in both windows.
void LayoutTest::enterPressesTheFocusedButton() {
    Bench bench;
    Form1& form = bench.open();
    // Both the main Return key and the keypad Enter are tried. The recorded messages are cleared
    // each round, so each key press must give exactly one Help message on its own.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        bench.port.messages.clear();
        form.PushButton4->setFocus();
        QTest::keyClick(form.PushButton4, key);
        QCOMPARE(Messages(bench.port).size(), 1);
        QVERIFY(Messages(bench.port).front().startsWith(QStringLiteral("Questions?")));
    }
    // Return on the focused switch button must open the batch window, just as a click does.
    form.PushButton7->setFocus();
    QTest::keyClick(form.PushButton7, Qt::Key_Return);
    Form2* batch = form.batchWindow();
    QVERIFY(batch);
    QVERIFY(batch->isVisible());
    // A row is added first, so that Return on the focused clear button shows its effect as the row
    // count falling from 1 to 0.
    batch->ListView1->appendRow(QStringLiteral("/some/row.wav"));
    batch->PushButton6->setFocus();
    QTest::keyClick(batch->PushButton6, Qt::Key_Return);
    QCOMPARE(batch->ListView1->rowCount(), 0);
}

// Enter in a file box presses no button and opens nothing.
void LayoutTest::enterInFileBoxStartsNothing() {
    Bench bench;
    Form1& form = bench.open();
    // Text is typed into the first box, and then Return and keypad Enter go to the two boxes. The
    // switch is made by mouse so that the batch window's boxes can be tried the same way.
    QTest::keyClicks(form.Text1, QStringLiteral("/typed/first.wav"));
    QTest::keyClick(form.Text1, Qt::Key_Return);
    QTest::keyClick(form.Text2, Qt::Key_Enter);
    QTest::mouseClick(form.PushButton7, Qt::LeftButton);
    Form2* batch = form.batchWindow();
    QVERIFY(batch);
    batch->ListView1->appendRow(QStringLiteral("/kept/row.wav"));
    QTest::keyClick(batch->Text1, Qt::Key_Return);
    QTest::keyClick(batch->Text2, Qt::Key_Return);

    // Nothing at all may follow from Enter in a box: no message, no dialog, the row kept, and the
    // typed text unchanged.
    QVERIFY(bench.port.messages.empty());
    QVERIFY(bench.port.dialogs.empty());
    QCOMPARE(batch->ListView1->rowCount(), 1);
    QCOMPARE(form.Text1->text(), QStringLiteral("/typed/first.wav"));
}

// A row longer than the list: the list scrolls sideways to it, and the row shows its whole path
// when the pointer rests on it.
void LayoutTest::longRowsCanBeRead() {
    Bench bench;
    Form1& form = bench.open();
    QTest::mouseClick(form.PushButton7, Qt::LeftButton);
    Form2* batch = form.batchWindow();
    QVERIFY(batch);
    // 7 + 40 + 1 + 60 + 4 gives a path of 112 characters, meant to be wider than the list.
    const QString longPath = QStringLiteral("/music/") + QString(40, u'x') + QStringLiteral("/") +
                             QString(60, u'y') + QStringLiteral(".wav");
    batch->ListView1->appendRow(longPath);
    batch->ListView1->appendRow(QStringLiteral("/short.wav"));
    // Lets the list lay out its column and scroll bar before they are measured.
    QApplication::processEvents();
    // This is a precondition: if the row fitted the viewport, the scroll-bar check below would
    // prove nothing.
    QVERIFY(batch->ListView1->fontMetrics().horizontalAdvance(longPath) >
            batch->ListView1->viewport()->width());
    QCOMPARE(batch->ListView1->topLevelItem(0)->toolTip(0), longPath);
    // The column widens to the full row instead of cutting it off.
    QVERIFY(batch->ListView1->columnWidth(0) >=
            batch->ListView1->fontMetrics().horizontalAdvance(longPath));
    QVERIFY(batch->ListView1->horizontalScrollBar()->maximum() > 0);
}

// In the first row, the centred batch window fits on the screen. In the second, centring over a
// window at the corner would put the batch window's top above the screen, because 437 pixels is
// taller than 261.
void LayoutTest::batchWindowOpensOverTheMainWindowOnTheScreen_data() {
    QTest::addColumn<QPoint>("mainAt");
    QTest::newRow("main window in the middle") << QPoint(200, 250);
    QTest::newRow("main window at the top left corner") << QPoint(0, 0);
}

// The batch window opens centred over the main window, but never past the screen's edges.
void LayoutTest::batchWindowOpensOverTheMainWindowOnTheScreen() {
    QFETCH(QPoint, mainAt);
    Bench bench;
    Form1& form = bench.open();
    form.move(mainAt);
    QTest::mouseClick(form.PushButton7, Qt::LeftButton);
    Form2* batch = form.batchWindow();
    QVERIFY(batch);
    // availableGeometry is the screen area left for windows, which is the room the batch window
    // must stay inside.
    const QRect room = form.screen()->availableGeometry();
    QVERIFY(room.contains(batch->frameGeometry()));
    // The frame rectangle the batch window would have if it were centred exactly on the main
    // window's frame.
    QRect centred(QPoint(), batch->frameGeometry().size());
    centred.moveCenter(form.frameGeometry().center());
    // When exact centring fits on the screen, the real position may differ from it only by the
    // frame margins. When it does not fit, only the clamp to the top edge is checked. For example,
    // a 437-pixel window centred on a 261-pixel window at y 0 would start about 88 pixels above
    // the screen.
    if (room.contains(centred)) {
        // (Within the frame's margins, which the window gets only once shown.)
        const QPoint offset = batch->frameGeometry().center() - centred.center();
        QVERIFY2(offset.manhattanLength() <= 8,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    } else {
        QCOMPARE(batch->frameGeometry().top(), room.top());
    }
}

int main(int argc, char** argv) {
    return RunWindowTests<LayoutTest>(argc, argv);
}

#include "layout_test.moc"
