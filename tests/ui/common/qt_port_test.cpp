// The platform port on Qt's real dialogs, driven by clicks and typing: the message box's buttons
// and icon for styles 0, 4 and 48 and its caption, the open and save dialogs (filter, several
// files joined with NULs, Cancel, ".wav" added to a typed name), the input box's line breaks,
// the Help text's address kept whole, and the window the dialogs open over.
//
// Each dialog is opened without blocking (open()) and closed by a click or a key, as a user
// would; the answer is read back through the same functions the port uses after exec().
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <filesystem>
#include <memory>

#include "engine/merge_wave.h"
#include "ui/batch/form2.h"
#include "ui/common/conventions.h"
#include "ui/common/qt_port.h"
#include "ui/main/form1.h"
#include "window_test_support.h"

using namespace tessaloom;
using namespace tessaloom::testing;
namespace stdfs = std::filesystem;

namespace {

// Searches every QDialogButtonBox inside the dialog and returns the first button that box offers
// for the requested standard role, so a test can click Cancel or OK without knowing the dialog's
// widget names; if no box has that role the result is nullptr.
QPushButton* DialogButton(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    for (QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>()) {
        if (QPushButton* button = box->button(which)) {
            return button;
        }
    }
    return nullptr;
}

// Returns the first descendant QLabel whose text contains the fragment (a case-sensitive match),
// which lets the tests reach a dialog's message text without naming its internal label; nullptr
// when no label matches.
QLabel* TextLabel(QWidget& dialog, const QString& fragment) {
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text().contains(fragment)) {
            return label;
        }
    }
    return nullptr;
}

// The lines a label's text falls into at a given width, as the label lays it out.
QStringList Lines(const QLabel& label, int width) {
    // The layout takes the label's own text and font, so the line breaks match what the label
    // would measure at that width.
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    // Breaks at blanks where it can, and anywhere inside a word only when a word is wider than the
    // line; a word such as the address gets split only if it cannot fit on a line of its own.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    // createLine returns an invalid line once all of the text has been placed. Each line gets its
    // width before textStart and textLength are read, because the span a line covers is only fixed
    // by setLineWidth.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << label.text().mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

}  // namespace

// A QtTest object: each private slot is a test, and a slot ending in _data supplies rows to the
// slot of the same name, which then runs once per row.
class QtPortTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before every test, so rows that pass no caption can expect the application title
    // "Tessaloom" as the window title.
    void initTestCase() { SetApplicationTitle(); }

    void messageBoxStyles_data();
    void messageBoxStyles();
    void messageBoxIsWideEnoughForItsCaption();
    void helpAddressIsNeverBroken();
    void inputBoxBreaksLinesAtCarriageReturns();
    void fileFilters_data();
    void fileFilters();
    void openDialogJoinsSeveralFiles_data();
    void openDialogJoinsSeveralFiles();
    void saveDialogAddsTheExtension_data();
    void saveDialogAddsTheExtension();
    void dialogsOpenOverTheWindowThatAsked();
};

// One row per message box style: the style and caption passed to MakeMessageBox, the button to
// click, the full set of standard buttons that must be shown, the icon, the window title, and the
// code MessageAnswer must return.
void QtPortTest::messageBoxStyles_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("click");  // the QMessageBox::StandardButton clicked
    QTest::addColumn<QList<int>>("buttons");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("answer");
    const QList<int> ok{QMessageBox::Ok};
    const QList<int> yesNo{QMessageBox::Yes, QMessageBox::No};
    QTest::newRow("0: OK, no icon, the application title")
        << 0 << QString() << int(QMessageBox::Ok) << ok << int(QMessageBox::NoIcon) << "Tessaloom"
        << int(kAnswerOk);
    // Style 4 is run twice so both of its buttons are mapped: clicking Yes must give kAnswerYes
    // and clicking No must give kAnswerNo.
    QTest::newRow("4: Yes answered") << 4 << QString() << int(QMessageBox::Yes) << yesNo
                                     << int(QMessageBox::NoIcon) << "Tessaloom" << int(kAnswerYes);
    QTest::newRow("4: No answered") << 4 << QString() << int(QMessageBox::No) << yesNo
                                    << int(QMessageBox::NoIcon) << "Tessaloom" << int(kAnswerNo);
    QTest::newRow("48: OK with the warning icon, its own caption")
        << 48 << "Application Error" << int(QMessageBox::Ok) << ok << int(QMessageBox::Warning)
        << "Application Error" << int(kAnswerOk);
}

void QtPortTest::messageBoxStyles() {
    QFETCH(int, style);
    QFETCH(QString, caption);
    QFETCH(int, click);
    QFETCH(QList<int>, buttons);
    QFETCH(int, icon);
    QFETCH(QString, title);
    QFETCH(int, answer);

    // The text uses CR pairs; the comparison on box->text() below requires each CR to come out as
    // a line feed.
    const std::unique_ptr<QMessageBox> box =
        MakeMessageBox(nullptr, QStringLiteral("First line\r\rSecond line"), style, caption);
    QList<int> shown;
    for (QAbstractButton* button : box->buttons()) {
        shown << int(box->standardButton(button));
    }
    // Both lists are sorted because the order in which a QMessageBox lays out its buttons follows
    // the platform, and only the set of buttons matters here.
    std::sort(shown.begin(), shown.end());
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(shown, buttons);
    QCOMPARE(int(box->icon()), icon);
    QCOMPARE(box->windowTitle(), title);
    QCOMPARE(box->text(), QStringLiteral("First line\n\nSecond line"));

    // open() shows the box window-modal and returns at once, so this same thread can click it;
    // waiting for the window to be exposed makes sure the click reaches a visible button.
    box->open();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QTest::mouseClick(box->button(QMessageBox::StandardButton(click)), Qt::LeftButton);
    // The click is delivered synchronously, so the box is already hidden; the role of the clicked
    // button is then turned into the answer code together with the style.
    QVERIFY(!box->isVisible());
    QCOMPARE(MessageAnswer(style, box->standardButton(box->clickedButton())), answer);
}

// "Done." alone would make a box narrower than its caption "Tessaloom" with the frame's buttons.
void QtPortTest::messageBoxIsWideEnoughForItsCaption() {
    // With only "Done." as its text, the box's width would come from the text alone.
    const std::unique_ptr<QMessageBox> box =
        MakeMessageBox(nullptr, QStringLiteral("Done."), 0, {});
    box->open();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    const int captionWidth = box->fontMetrics().horizontalAdvance(QStringLiteral("Tessaloom"));
    // Worked example: if "Tessaloom" measures 70 pixels, the box must be at least 170 pixels wide,
    // leaving 100 pixels for the title bar's own buttons.
    QVERIFY2(box->width() >= captionWidth + 100, qPrintable(QString::number(box->width())));
    box->accept();
}

// The Help text wraps only where it has blanks: never inside the address.
void QtPortTest::helpAddressIsNeverBroken() {
    // The address contains no blanks, so any break inside it must come from the anywhere-wrapping
    // fallback.
    const QString address = QStringLiteral("https://quillmere.example/contact/tessaloom-support");
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(
        nullptr, QStringLiteral("Questions? Please contact Team Quillmere at ") + address, 0, {});
    QLabel* label = TextLabel(*box, QStringLiteral("Questions?"));
    QVERIFY(label);
    const int addressWidth = label->fontMetrics().horizontalAdvance(address);
    // Three widths, from just wide enough for the address up to twice its width. If the layout had
    // split the address, the last line would hold only its tail and endsWith would fail.
    for (int width : {addressWidth + 4, addressWidth + 60, addressWidth * 2}) {
        const QStringList lines = Lines(*label, width);
        QString lastLine = lines.last();
        // Any 0x2060 characters are removed before comparing, so the check holds whether or not
        // the text the port builds contains them.
        lastLine.remove(QChar(0x2060));
        QVERIFY2(lastLine.endsWith(address), qPrintable(lines.join(u'|')));
    }
    // shown is a copy, so remove() leaves the box's own text unchanged.
    QString shown = box->text();
    QCOMPARE(shown.remove(QChar(0x2060)),
             QStringLiteral("Questions? Please contact Team Quillmere at ") + address);
}

// The extension prompt's CR CR shows as a blank line, not as spaces.
void QtPortTest::inputBoxBreaksLinesAtCarriageReturns() {
    // An empty caption is passed, so the title must fall back to the application title; "wav" is
    // the default answer already in the edit box.
    const std::unique_ptr<QInputDialog> box = MakeInputBox(
        nullptr,
        QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                       "files, doc for all doc files, etc.)"),
        QString(), QStringLiteral("wav"));
    QCOMPARE(box->windowTitle(), QStringLiteral("Tessaloom"));
    box->open();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QLabel* label = TextLabel(*box, QStringLiteral("Enter file extension"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Enter file extension to load:\n\n(* for all files, "
                                           "txt for all txt files, doc for all doc files, etc.)"));
    // Two lines of text plus the blank line between them need at least three line spacings; if the
    // CRs had become spaces, the label would hold a single line.
    QVERIFY(label->sizeHint().height() >= 3 * label->fontMetrics().lineSpacing());
    // Typing an answer and OK gives it; Cancel gives empty text.
    QLineEdit* edit = box->findChild<QLineEdit*>();
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("wav"));
    // Selecting all first makes the typed "mp3" replace the default "wav" rather than being
    // appended to it; Return then accepts the dialog.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("mp3"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(box->result(), int(QDialog::Accepted));
    QCOMPARE(box->textValue(), QStringLiteral("mp3"));
}

// Each row gives a filter in the bar-separated form, the Qt name filter QtFileFilter must produce,
// and the suffix DefaultSuffix must take from it.
void QtPortTest::fileFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qtFilter");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("main window") << "WAVE Files (*.wav)|*.wav"
                                 << "WAVE Files (*.wav)"
                                 << "wav";
    QTest::newRow("batch window, trailing bar") << "WAV Files (*.wav)|*.wav|"
                                                << "WAV Files (*.wav)"
                                                << "wav";
    // Worked example: "Sound (*.wav;*.aif)|*.wav;*.aif|All|*.*" becomes "Sound (*.wav *.aif);;All
    // (*.*)", with the semicolons between patterns turned into spaces, the two entries joined by
    // ";;", and the suffix "wav" taken from the first pattern.
    QTest::newRow("two entries, several patterns") << "Sound (*.wav;*.aif)|*.wav;*.aif|All|*.*"
                                                   << "Sound (*.wav *.aif);;All (*.*)"
                                                   << "wav";
    // A bare "*" carries no extension, so there is no suffix, and the description gets its pattern
    // added in parentheses.
    QTest::newRow("description without patterns") << "Anything|*"
                                                  << "Anything (*)"
                                                  << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void QtPortTest::fileFilters() {
    QFETCH(QString, filter);
    QFETCH(QString, qtFilter);
    QFETCH(QString, suffix);
    QCOMPARE(QtFileFilter(filter), qtFilter);
    QCOMPARE(DefaultSuffix(filter), suffix);
}

// Each row gives the request's flags, the names typed into the name box, whether Cancel is
// clicked, and the expected answer written with placeholders.
void QtPortTest::openDialogJoinsSeveralFiles_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("typed");  // names typed into the dialog's name box
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("answer");  // "{F}" for the folder, "|" for NUL
    QTest::newRow("one file") << 0 << QStringList{"a.wav"} << false << "{F}/a.wav";
    QTest::newRow("several files allowed, one chosen")
        << 0x280201 << QStringList{"b.wav"} << false << "{F}/b.wav";
    // Two names give the folder followed by each bare name, all separated by NULs with none at the
    // end; a single name, as in the rows above, gives a plain full path.
    QTest::newRow("several files")
        << 0x280201 << QStringList{"a.wav", "b.wav"} << false << "{F}|a.wav|b.wav";
    QTest::newRow("Cancel") << 0x280201 << QStringList{"a.wav"} << true << "";
}

void QtPortTest::openDialogJoinsSeveralFiles() {
    QFETCH(int, flags);
    QFETCH(QStringList, typed);
    QFETCH(bool, cancel);
    QFETCH(QString, answer);
    // Two real WAV files are written so that the names typed into the dialog refer to existing
    // files.
    TempFolder folder;
    folder.write("a.wav", CanonicalWav(Ramp(10, 1)));
    folder.write("b.wav", CanonicalWav(Ramp(10, 2)));
    const QString folderText = QString::fromStdString(folder.path().string());

    FileDialogRequest request;
    request.fileName = folderText + QStringLiteral("/");
    request.title = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
    request.filter = QStringLiteral("WAV Files (*.wav)|*.wav|");
    request.flags = flags;
    const std::unique_ptr<QFileDialog> dialog = MakeFileDialog(nullptr, request, false);
    // The Qt dialog is forced instead of the native one, so that the name box and button box exist
    // as child widgets the test can find.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    QCOMPARE(dialog->windowTitle(), request.title);
    // The trailing bar in the request's filter adds no empty entry.
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("WAV Files (*.wav)")});
    dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    QStringList quoted;
    for (const QString& file : typed) {
        // Several names are entered as a space-separated list of quoted names, the form
        // QFileDialog parses as a multiple selection; a single name is typed without quotes.
        quoted << (typed.size() > 1 ? QLatin1Char('"') + file + QLatin1Char('"') : file);
    }
    QTest::keyClicks(name, quoted.join(u' '));
    if (cancel) {
        QTest::mouseClick(DialogButton(*dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
    } else {
        QTest::keyClick(name, Qt::Key_Return);
    }
    // The dialog may only hide after further events are processed, so the check is repeated until
    // it passes or times out.
    QTRY_VERIFY(!dialog->isVisible());

    QString expected = answer;
    // For example, "{F}|a.wav|b.wav" becomes the folder path, a NUL, a.wav, a NUL and b.wav.
    expected.replace(QStringLiteral("{F}"), folderText).replace(u'|', QChar(u'\0'));
    // The accepted flag is passed in as the port does after exec(); the Cancel row expects empty
    // text.
    QCOMPARE(FileDialogAnswer(*dialog, dialog->result() == QDialog::Accepted), expected);
}

// A name typed without an extension must gain ".wav" from the filter, ".wav" must not be doubled,
// and any other extension the user typed is kept.
void QtPortTest::saveDialogAddsTheExtension_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no extension") << "mixed"
                                  << "mixed.wav";
    QTest::newRow("the extension typed") << "mixed.wav"
                                         << "mixed.wav";
    QTest::newRow("another extension kept") << "mixed.raw"
                                            << "mixed.raw";
}

void QtPortTest::saveDialogAddsTheExtension() {
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    TempFolder folder;
    const QString folderText = QString::fromStdString(folder.path().string());
    FileDialogRequest request;
    request.fileName = folderText + QStringLiteral("/");
    request.title = QStringLiteral("Save Merged Waves As");
    request.filter = QStringLiteral("WAVE Files (*.wav)|*.wav");
    const std::unique_ptr<QFileDialog> dialog = MakeFileDialog(nullptr, request, true);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    QTest::keyClicks(name, typed);
    QTest::keyClick(name, Qt::Key_Return);
    QTRY_VERIFY(!dialog->isVisible());
    // The answer is the folder, a slash and the saved name, for example the folder followed by
    // "/mixed.wav".
    QCOMPARE(FileDialogAnswer(*dialog, dialog->result() == QDialog::Accepted),
             folderText + QLatin1Char('/') + saved);
}

// Right after a dialog has closed no window is active; the next dialog still opens over the
// window that asked, never over Qt's hidden leader or centred on the screen.
void QtPortTest::dialogsOpenOverTheWindowThatAsked() {
    ProgramFolder folder;
    ScriptedPort port;
    Form1 form(WindowServices{&port, MergeWave, folder.path()});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Clearing the active window reproduces the moment right after a dialog has closed;
    // DialogOwner must still return the form and not null.
    QApplication::setActiveWindow(nullptr);
    QCOMPARE(DialogOwner(), &form);

    QTest::mouseClick(form.PushButton7, Qt::LeftButton);
    Form2* batch = form.batchWindow();
    QVERIFY(batch);
    // Once the batch window is open, it and not the main form is the owner chosen while no window
    // is active.
    QApplication::setActiveWindow(nullptr);
    QCOMPARE(DialogOwner(), batch);
    const std::unique_ptr<QMessageBox> box =
        MakeMessageBox(DialogOwner(), QStringLiteral("x"), 0, {});
    QCOMPARE(box->parentWidget(), batch);
    // Either flag counts: the box must block input to the window it was opened over.
    QVERIFY(box->isModal() || box->windowModality() != Qt::NonModal);
    box->open();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // After showing, the box's top-level window still has the batch window as its parent, so it
    // opens over that window.
    QCOMPARE(box->window()->parentWidget(), batch);
    box->accept();
    QApplication::setActiveWindow(nullptr);
    // Closing the box leaves no window active again, and the owner must still be the batch window,
    // not the main form.
    QCOMPARE(DialogOwner(), batch);
}

int main(int argc, char** argv) {
    return RunWindowTests<QtPortTest>(argc, argv);
}

#include "qt_port_test.moc"
