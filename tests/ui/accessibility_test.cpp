// What assistive technology finds in the three windows, read through Qt's accessibility
// interfaces as a screen reader reads them: every control a user works (buttons, file boxes,
// the list, progress bars, the preview's lanes and scroll bar) has a name that says what it is
// for and the role of what it is, and no two in one window share a name; the preview's buttons
// are reached with Tab and its key hint names the zoom keys.
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>

#include "engine/merge_wave.h"
#include "preview/preview_test_support.h"
#include "scripted_port.h"
#include "ui/batch/form2.h"
#include "ui/common/window_services.h"
#include "ui/main/form1.h"
#include "wav_fixture.h"
#include "window_test_support.h"

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// The roles of what a user works; other widgets (frames, labels, the time axis) are read, not
// worked.
bool Interactive(QAccessible::Role role) {
    switch (role) {
        case QAccessible::PushButton:
        case QAccessible::EditableText:
        case QAccessible::List:
        case QAccessible::Tree:
        case QAccessible::Table:
        case QAccessible::ProgressBar:
        case QAccessible::ScrollBar:
        case QAccessible::Slider:
        case QAccessible::Graphic:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::SpinBox:
            return true;
        default:
            return false;
    }
}

// True when `widget` is a part of a list (its rows, header and scroll bars, which the list's
// own interface presents).
bool InsideItemView(const QWidget* widget, const QWidget* window) {
    for (const QWidget* up = widget->parentWidget(); up != nullptr && up != window;
         up = up->parentWidget()) {
        if (qobject_cast<const QAbstractItemView*>(up) != nullptr) {
            return true;
        }
    }
    return false;
}

struct Found {
    QString name;
    QAccessible::Role role;
};

// Every control of `window` a user works, shown in it, with its accessible name and role.
std::map<QWidget*, Found> InteractiveControls(QWidget* window) {
    std::map<QWidget*, Found> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || InsideItemView(widget, window)) {
            continue;
        }
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        if (accessible == nullptr || !Interactive(accessible->role())) {
            continue;
        }
        controls[widget] = {accessible->text(QAccessible::Name), accessible->role()};
    }
    return controls;
}

struct Expected {
    QWidget* control;
    QString name;
    QAccessible::Role role;
};

// Checks the window's controls: each expected one has its name and role, each one found has a
// non-empty name, and no two found share one.
void CheckControls(QWidget* window, const std::vector<Expected>& expected) {
    const std::map<QWidget*, Found> found = InteractiveControls(window);
    QVERIFY(!found.empty());
    QSet<QString> names;
    for (const auto& [widget, control] : found) {
        const QString what =
            widget->objectName() + QLatin1Char(' ') + widget->metaObject()->className();
        QVERIFY2(!control.name.trimmed().isEmpty(),
                 qPrintable(what + QStringLiteral(" has no name")));
        QVERIFY2(!names.contains(control.name),
                 qPrintable(QStringLiteral("two controls are called \"%1\"").arg(control.name)));
        names.insert(control.name);
    }
    for (const Expected& one : expected) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(one.control);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->text(QAccessible::Name), one.name);
        QCOMPARE(accessible->role(), one.role);
        if (one.control->isVisibleTo(window)) {
            QVERIFY2(found.count(one.control) == 1, qPrintable(one.name));
        }
    }
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void mainWindowControlsSayWhatTheyAreFor();
    void batchWindowControlsSayWhatTheyAreFor();
    void previewControlsSayWhatTheyAreFor();
    void previewButtonsAreReachedWithTab();

  private:
    ui::PreviewWindow* openPreview();

    std::unique_ptr<ScriptedPort> port_;
    std::unique_ptr<TempFolder> program_;
    std::unique_ptr<QTemporaryDir> files_;
    std::unique_ptr<Form1> main_;
    QPointer<Form2> batch_;
};

void AccessibilityTest::init() {
    ClearStore();
    port_ = std::make_unique<ScriptedPort>();
    program_ = std::make_unique<TempFolder>();
    files_ = std::make_unique<QTemporaryDir>();
    QVERIFY(files_->isValid());
}

void AccessibilityTest::cleanup() {
    QVERIFY(ClosePreview());
    delete batch_.data();
    main_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    port_.reset();
    program_.reset();
    files_.reset();
}

ui::PreviewWindow* AccessibilityTest::openPreview() {
    const QString first =
        WriteWav(*files_, QStringLiteral("a.wav"), CanonicalWav(SineSamples(44100, 8000)));
    const QString second =
        WriteWav(*files_, QStringLiteral("b.wav"), CanonicalWav(SineSamples(30000, 5000)));
    ui::PreviewWindow* preview = PreviewOf(first, second);
    if (preview != nullptr) {
        preview->show();
        (void)QTest::qWaitForWindowExposed(preview);
    }
    return preview;
}

void AccessibilityTest::mainWindowControlsSayWhatTheyAreFor() {
    main_ = std::make_unique<Form1>(
        WindowServices{port_.get(), MergeWave, QString::fromStdString(program_->path())});
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    Form1& form = *main_;

    CheckControls(&form,
                  {
                      {form.PushButton1, "Choose the 1st file", QAccessible::PushButton},
                      {form.PushButton3, "Choose the 2nd file", QAccessible::PushButton},
                      {form.PushButton2, "Start Mixing", QAccessible::PushButton},
                      {form.PushButton4, "Help", QAccessible::PushButton},
                      {form.PushButton5, "Load Sample/Example WAV Files", QAccessible::PushButton},
                      {form.PushButton6, "Clear Files", QAccessible::PushButton},
                      {form.PushButton7, "Mix Multiple WAV Files", QAccessible::PushButton},
                      {form.Text1, "Path of the 1st file", QAccessible::EditableText},
                      {form.Text2, "Path of the 2nd file", QAccessible::EditableText},
                      {form.ProgressBar1, "Mixing progress", QAccessible::ProgressBar},
                  });
    // The names are the accessible ones; the captions stay as they are.
    QCOMPARE(form.PushButton1->text(), QStringLiteral("..."));
    QCOMPARE(form.PushButton1->toolTip(), QStringLiteral("Choose the 1st file"));
    QCOMPARE(form.PushButton3->toolTip(), QStringLiteral("Choose the 2nd file"));
}

void AccessibilityTest::batchWindowControlsSayWhatTheyAreFor() {
    batch_ = new Form2(
        WindowServices{port_.get(), MergeWave, QString::fromStdString(program_->path())}, nullptr);
    batch_->show();
    QVERIFY(QTest::qWaitForWindowExposed(batch_));
    Form2& form = *batch_;

    CheckControls(
        &form,
        {
            {form.PushButton2, "Choose the file to mix with the list", QAccessible::PushButton},
            {form.PushButton8, "Choose the folder to save the results to", QAccessible::PushButton},
            {form.PushButton3, "Add WAV File(s)", QAccessible::PushButton},
            {form.PushButton4, "Add All WAV File(s) In Folder", QAccessible::PushButton},
            {form.PushButton5, "Load Sample/Example WAV Files", QAccessible::PushButton},
            {form.PushButton6, "Clear Files", QAccessible::PushButton},
            {form.PushButton7, "Start Mixing", QAccessible::PushButton},
            {form.Text1, "Path of the file to mix with the list", QAccessible::EditableText},
            {form.Text2, "Path of the folder to save the results to", QAccessible::EditableText},
            {form.ListView1, "List of WAV files to mix", QAccessible::Tree},
            {form.ProgressBar1, "Progress through the list", QAccessible::ProgressBar},
        });
    QCOMPARE(form.PushButton2->text(), QStringLiteral("..."));
    QCOMPARE(form.PushButton8->text(), QStringLiteral("..."));
    QCOMPARE(form.PushButton2->toolTip(), QStringLiteral("Choose the file to mix with the list"));
    QCOMPARE(form.PushButton8->toolTip(),
             QStringLiteral("Choose the folder to save the results to"));
}

void AccessibilityTest::previewControlsSayWhatTheyAreFor() {
    ui::PreviewWindow* preview = openPreview();
    QVERIFY(preview != nullptr);
    auto child = [preview](const char* name) {
        return preview->findChild<QWidget*>(QString::fromLatin1(name));
    };
    std::vector<Expected> expected{
        {child("ZoomIn"), "Zoom in", QAccessible::PushButton},
        {child("ZoomOut"), "Zoom out", QAccessible::PushButton},
        {child("ZoomWhole"), "Show the whole length", QAccessible::PushButton},
        {child("Play1"), "Play or pause the 1st file", QAccessible::PushButton},
        {child("Play2"), "Play or pause the 2nd file", QAccessible::PushButton},
        {child("Play3"), "Play or pause the mix", QAccessible::PushButton},
        {child("Stop1"), "Stop the 1st file", QAccessible::PushButton},
        {child("Stop2"), "Stop the 2nd file", QAccessible::PushButton},
        {child("Stop3"), "Stop the mix", QAccessible::PushButton},
        {child("Lane1"), "Waveform of the 1st file", QAccessible::Graphic},
        {child("Lane2"), "Waveform of the 2nd file", QAccessible::Graphic},
        {child("Lane3"), "Waveform of the mix", QAccessible::Graphic},
        {preview->scrollBar(), "Position in time", QAccessible::ScrollBar},
        {preview->progressBar(), "Progress of reading the files", QAccessible::ProgressBar},
    };
    for (const Expected& one : expected) {
        QVERIFY2(one.control != nullptr, qPrintable(one.name));
        // Every control of the preview explains itself under the pointer.
        QVERIFY2(!one.control->toolTip().isEmpty(), qPrintable(one.name));
    }
    CheckControls(preview, expected);
    // The captions stay as they are.
    QCOMPARE(qobject_cast<QPushButton*>(child("Play1"))->text(), QStringLiteral("Play"));
    QCOMPARE(qobject_cast<QPushButton*>(child("Stop3"))->text(), QStringLiteral("Stop"));
}

void AccessibilityTest::previewButtonsAreReachedWithTab() {
    ui::PreviewWindow* preview = openPreview();
    QVERIFY(preview != nullptr);
    const QList<QPushButton*> buttons = preview->findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 9);
    for (QPushButton* button : buttons) {
        QVERIFY2((button->focusPolicy() & Qt::TabFocus) != 0, qPrintable(button->objectName()));
    }
    auto* zoomIn = preview->findChild<QPushButton*>(QStringLiteral("ZoomIn"));
    auto* whole = preview->findChild<QPushButton*>(QStringLiteral("ZoomWhole"));
    QScrollBar* scroll = preview->scrollBar();
    QVERIFY((scroll->focusPolicy() & Qt::TabFocus) != 0);
    const int wholeMaximum = scroll->maximum();
    preview->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(preview));

    // Enter presses the focused button: "Zoom In" zooms (the scroll bar now has room to move),
    // "Whole" shows the whole length again.
    zoomIn->setFocus(Qt::TabFocusReason);
    // Space stays the window's key (play and pause): the focused button does not take it.
    QTest::keyClick(zoomIn, Qt::Key_Space);
    QCOMPARE(scroll->maximum(), wholeMaximum);
    QTest::keyClick(zoomIn, Qt::Key_Return);
    QVERIFY(scroll->maximum() > wholeMaximum);
    QVERIFY(scroll->isEnabled());

    // Tab moves through every button that can be pressed now (Play and Stop wait for a sound
    // output and for something playing) and the scroll bar.
    QList<QWidget*> reachable{scroll};
    for (QPushButton* button : buttons) {
        if (button->isEnabled()) {
            reachable << button;
        }
    }
    QVERIFY(reachable.size() >= 4);
    QSet<QWidget*> reached;
    for (int press = 0; press < 2 * static_cast<int>(buttons.size()) + 4; ++press) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget* control : reachable) {
        QVERIFY2(reached.contains(control), qPrintable(control->objectName()));
    }

    whole->setFocus(Qt::TabFocusReason);
    QTest::keyClick(whole, Qt::Key_Return);
    QCOMPARE(scroll->maximum(), wholeMaximum);
    // The key hint names the zoom keys.
    auto* keys = preview->findChild<QLabel*>(QStringLiteral("PreviewKeys"));
    QVERIFY(keys != nullptr);
    QVERIFY2(keys->text().contains(QStringLiteral("+ and - zoom")), qPrintable(keys->text()));
}

int main(int argc, char** argv) {
    return RunWindowTests<AccessibilityTest>(argc, argv);
}

#include "accessibility_test.moc"
