// The two windows under a real window manager (openbox on a virtual X display; see
// under_window_manager): switching to the batch window and back leaves the main window where it
// stood, the batch window opens over the main window, and dialogs open over the window that
// asked.
#include <QApplication>
#include <QTest>
#include <memory>

#include "engine/merge_wave.h"
#include "ui/batch/form2.h"
#include "ui/common/qt_port.h"
#include "ui/main/form1.h"
#include "window_test_support.h"

using namespace tessaloom;
using namespace tessaloom::testing;

class WindowManagerTest : public QObject {
    Q_OBJECT

  private slots:
    void switchingKeepsPlaces();
};

void WindowManagerTest::switchingKeepsPlaces() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("needs an X display with a window manager (run through under_window_manager)");
    }
    ProgramFolder folder;
    ScriptedPort port;
    Form1 form(WindowServices{&port, MergeWave, folder.path()});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The window manager has framed the window.
    QTRY_VERIFY(form.frameGeometry().size() != form.geometry().size());
    QTest::qWait(200);  // let the window manager's placement settle before it is read
    const QRect home = form.geometry();

    for (int round = 1; round <= 3; ++round) {
        QTest::mouseClick(form.PushButton7, Qt::LeftButton);
        QPointer<Form2> batch = form.batchWindow();
        QVERIFY(batch);
        QVERIFY(QTest::qWaitForWindowExposed(batch.data()));
        QTRY_VERIFY(batch->frameGeometry().size() != batch->geometry().size());
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(batch.data()));
        QCOMPARE(DialogOwner(), batch.data());
        // Over the main window: the centres meet (within the frame's own offsets).
        const QPoint offset = batch->geometry().center() - home.center();
        QVERIFY2(offset.manhattanLength() <= 40,
                 qPrintable(QStringLiteral("round %1: batch window centred %2,%3 from the main "
                                           "window's centre")
                                .arg(round)
                                .arg(offset.x())
                                .arg(offset.y())));
        QVERIFY(!form.isVisible());

        batch->close();
        QTRY_VERIFY(batch.isNull());
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_COMPARE(form.geometry(), home);
        QTest::qWait(200);
        QVERIFY2(form.geometry() == home,
                 qPrintable(QStringLiteral("round %1: the main window moved to %2,%3 from %4,%5")
                                .arg(round)
                                .arg(form.geometry().x())
                                .arg(form.geometry().y())
                                .arg(home.x())
                                .arg(home.y())));
    }
}

int main(int argc, char** argv) {
    return tessaloom::testing::RunWindowTests<WindowManagerTest>(argc, argv);
}

#include "window_manager_test.moc"
