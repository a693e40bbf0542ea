#include "ui/main/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QMenu>
#include <QMoveEvent>
#include <QShortcut>

#include "app/error_report.h"
#include "app/settings.h"
#include "fs/path_helpers.h"
#include "ui/batch/form2.h"
#include "ui/common/file_drops.h"
#include "ui/common/file_menu.h"
#include "ui/preview/preview_window.h"

namespace tessaloom {
namespace {

constexpr char kLoadLocation[] = "in Corvellan2021/08/31.Form1.Form_Load ";
constexpr char kPick1Location[] = "in Corvellan2021/08/31.Form1.PushButton1_Click ";
constexpr char kStartLocation[] = "in Corvellan2021/08/31.Form1.PushButton2_Click ";
constexpr char kPick2Location[] = "in Corvellan2021/08/31.Form1.PushButton3_Click ";
constexpr char kHelpLocation[] = "in Corvellan2021/08/31.Form1.PushButton4_Click ";
constexpr char kSamplesLocation[] = "in Corvellan2021/08/31.Form1.PushButton5_Click ";
constexpr char kClearLocation[] = "in Corvellan2021/08/31.Form1.PushButton6_Click ";
constexpr char kBatchLocation[] = "in Corvellan2021/08/31.Form1.PushButton7_Click ";
constexpr char kDrop1Location[] = "in Corvellan2021/08/31.Form1.Text1_OLEDragDrop ";
constexpr char kDrop2Location[] = "in Corvellan2021/08/31.Form1.Text2_OLEDragDrop ";
constexpr char kPreviewLocation[] = "in Corvellan2021/08/31.Form1.mnuPreviewMix_Click ";
constexpr char kPlayLocation[] = "in Corvellan2021/08/31.Form1.mnuPlay_Click ";
constexpr char kOpenFolderLocation[] = "in Corvellan2021/08/31.Form1.mnuOpenFolder_Click ";

}  // namespace

Form1::Form1(WindowServices services)
    : CommonDialog1(*services.port), services_(std::move(services)) {
    setObjectName(QStringLiteral("Form1"));
    setFont(WindowFont());
    FixWindowSize(this, QSize(Pixels(8040), Pixels(3915)));
    pointer_ = new WindowPointer(this);

    PushButton4 = MakeCommandButton(this, "Help", TwipRect(120, 120, 3840, 405));
    PushButton5 =
        MakeCommandButton(this, "Load Sample/Example WAV Files", TwipRect(4080, 120, 3840, 405));
    PushButton6 = MakeCommandButton(this, "Clear Files", TwipRect(120, 630, 3840, 405));
    PushButton7 = MakeCommandButton(this, "Mix Multiple WAV Files", TwipRect(4080, 630, 3840, 405));

    std::tie(Frame2, Text1, PushButton1) =
        MakePathFrame(this, "1st File", TwipRect(120, 1095, 7800, 800));
    std::tie(Frame1, Text2, PushButton3) =
        MakePathFrame(this, "2nd File", TwipRect(120, 1950, 7800, 800));

    PushButton2 = MakeCommandButton(this, "Start Mixing", TwipRect(120, 2860, 7800, 405));
    ProgressBar1 = new ProgressBar(this);
    ProgressBar1->setGeometry(TwipRect(120, 3390, 7800, 405));

    // What each control is for, for assistive technology (the captions stay as they are).
    Describe(PushButton1, "Choose the 1st file", "Choose the 1st file");
    Describe(PushButton3, "Choose the 2nd file", "Choose the 2nd file");
    Describe(Text1, "Path of the 1st file");
    Describe(Text2, "Path of the 2nd file");
    Describe(ProgressBar1, "Mixing progress");

    for (auto* name : {&PushButton1, &PushButton2, &PushButton3, &PushButton4, &PushButton5,
                       &PushButton6, &PushButton7}) {
        pointer_->watchCustom(*name);
    }
    pointer_->watchDefault(this);
    pointer_->watchDefault(Frame1);
    pointer_->watchDefault(Frame2);
    PaintWhite(this);

    StoreTextOnChange(Text1, setting_keys::kText1);
    StoreTextOnChange(Text2, setting_keys::kText2);
    // A WAV file dropped on a box sets it as the file picked with its "..." does; a drop that
    // holds none (only folders, other files, FIFOs) is refused.
    for (QLineEdit* box : {Text1, Text2}) {
        new FileDropFilter(
            box,
            [](const std::vector<DroppedItem>& items) {
                return !PathsOf(items, DroppedKind::kWaveFile).isEmpty();
            },
            [this, box](const std::vector<DroppedItem>& items) {
                Text_OLEDragDrop(box, PathsOf(items, DroppedKind::kWaveFile).value(0));
            });
    }
    // Each box's menu starts with the file entries; F5 previews the two files.
    for (QLineEdit* box : {Text1, Text2}) {
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this,
                [this, box](const QPoint& at) { showBoxMenu(box, at); });
    }
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this,
            [this] { PreviewMix(); });
    connect(PushButton1, &QPushButton::clicked, this, [this] { PushButton1_Click(); });
    connect(PushButton2, &QPushButton::clicked, this, [this] { PushButton2_Click(); });
    connect(PushButton3, &QPushButton::clicked, this, [this] { PushButton3_Click(); });
    connect(PushButton4, &QPushButton::clicked, this, [this] { PushButton4_Click(); });
    connect(PushButton5, &QPushButton::clicked, this, [this] { PushButton5_Click(); });
    connect(PushButton6, &QPushButton::clicked, this, [this] { PushButton6_Click(); });
    connect(PushButton7, &QPushButton::clicked, this, [this] { PushButton7_Click(); });

    Form_Load();
}

Form1::~Form1() {
    delete batchWindow_.data();
    for (const QPointer<Form2>& closing : closingBatchWindows_) {
        delete closing.data();
    }
}

Form2* Form1::batchWindow() const {
    return batchWindow_.data();
}

int Form1::message(const QString& text, int style) {
    return services_.port->messageBox(text, style, QString());
}

void Form1::Form_Load() {
    ErrorTrap trap(QString::fromLatin1(kLoadLocation));
    trap.step(100, [&] { ApplySkin(this, services_.beside(QString::fromLatin1(kSkinFile))); });
    const QString cursorPath = services_.beside(QString::fromLatin1(kHandCursorFile));
    if (trap.test(104, [&] { return FileExists(LocalPath(cursorPath)); })) {
        trap.step(106, [&] { pointer_->setCustomCursor(LoadCursorFile(cursorPath)); });
    }
    trap.step(126, [&] { setWindowTitle(QString::fromUtf8(kProductName)); });
    trap.step(126, [&] { setWindowIcon(ApplicationIcon()); });
    trap.step(126, [&] { SetApplicationTitle(); });
    // The stored values end empty even when a box was empty already and raised no change.
    trap.step(132, [&] {
        Text1->setText(QString());
        SaveSetting(QString::fromLatin1(setting_keys::kText1), QString());
    });
    trap.step(134, [&] {
        Text2->setText(QString());
        SaveSetting(QString::fromLatin1(setting_keys::kText2), QString());
    });
}

void Form1::pickInto(QLineEdit* box, const char* location) {
    PickWaveFileInto(CommonDialog1, box, QString::fromLatin1(location));
}

void Form1::PushButton1_Click() {
    pickInto(Text1, kPick1Location);
}

void Form1::PushButton3_Click() {
    pickInto(Text2, kPick2Location);
}

void Form1::Text_OLEDragDrop(QLineEdit* box, const QString& file) {
    ErrorTrap trap(QString::fromLatin1(box == Text1 ? kDrop1Location : kDrop2Location));
    trap.step(100, [&] { box->setText(file); });
}

void Form1::showBoxMenu(QLineEdit* box, const QPoint& at) {
    QMenu* menu = box->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    AddFileEntries(
        menu, menu->actions().value(0),
        {[this] { PreviewMix(); }, [this, box] { PlayBox(box); }, ContainingFolder(box->text()),
         [this](const QString& folder) { OpenContainingFolder(folder); }});
    menu->popup(box->mapToGlobal(at));
}

void Form1::PreviewMix() {
    ErrorTrap trap(QString::fromLatin1(kPreviewLocation));
    trap.step(100, [&] { ui::ShowPreview(this, Text1->text(), Text2->text()); });
}

void Form1::PlayBox(QLineEdit* box) {
    ErrorTrap trap(QString::fromLatin1(kPlayLocation));
    trap.step(100, [&] {
        ui::PlayInPreview(this, Text1->text(), Text2->text(),
                          box == Text1 ? ui::PreviewLane::First : ui::PreviewLane::Second);
    });
}

void Form1::OpenContainingFolder(const QString& folder) {
    ErrorTrap trap(QString::fromLatin1(kOpenFolderLocation));
    trap.step(100, [&] { services_.port->openFolder(folder); });
}

void Form1::PushButton2_Click() {
    if (Busy) {
        return;
    }
    ErrorTrap trap(QString::fromLatin1(kStartLocation));
    trap.step(102, [&] { Busy = true; });
    [&] {
        if (trap.test(104, [&] { return Text1->text().isEmpty(); })) {
            trap.step(140,
                      [&] { message(QStringLiteral("You forgot to input first wave file.")); });
            return;
        }
        if (trap.test(106, [&] { return Text2->text().isEmpty(); })) {
            trap.step(138,
                      [&] { message(QStringLiteral("You forgot to input second wave file.")); });
            return;
        }
        if (trap.test(108, [&] { return !SearchFindsFile(LocalPath(Text1->text())); })) {
            trap.step(136, [&] { message(QStringLiteral("First wave file not found.")); });
            return;
        }
        if (trap.test(110, [&] { return !SearchFindsFile(LocalPath(Text2->text())); })) {
            trap.step(134, [&] { message(QStringLiteral("Second wave file not found.")); });
            return;
        }
        trap.step(112, [&] { CommonDialog1.FileName.clear(); });
        trap.step(114, [&] { CommonDialog1.DialogTitle = QStringLiteral("Save Merged Waves As"); });
        trap.step(116, [&] { CommonDialog1.Filter = QString::fromLatin1(kWaveFileFilter); });
        trap.step(118, [&] { CommonDialog1.ShowSave(); });
        if (trap.test(120, [&] { return CommonDialog1.FileName.isEmpty(); })) {
            return;
        }
        trap.step(122, [&] { pointer_->set(kPointerBusy); });
        QString mergedFile;
        trap.step(124, [&] { mergedFile = CommonDialog1.FileName; });
        // The files the checks found are the files mixed: a name typed in another case than
        // the file's ("A16.WAV" for "a16.wav") mixes that file, as the search found it.
        const std::string inputs[2] = {SearchFoundFile(LocalPath(Text1->text())),
                                       SearchFoundFile(LocalPath(Text2->text()))};
        // The merged file must never take the place of an input.
        bool isInput = false;
        trap.step(124, [&] { isInput = OutputIsAnInput(LocalPath(mergedFile), inputs); });
        if (isInput) {
            trap.step(132, [&] { pointer_->set(kPointerDefault); });
            trap.step(124, [&] {
                message(QStringLiteral("The merged file cannot be one of the two wave files:\r\r") +
                        mergedFile + QStringLiteral("\r\rPlease choose another name."));
            });
            return;
        }
        MixResult result;
        trap.step(126, [&] {
            MixEvents events =
                ReportingMixEvents([this](int percent) { ProgressBar1->setValue(percent); },
                                   [this](const QString& text) { message(text); });
            // Between buffers the window repaints and takes a close (clicks wait for the end of
            // the mix); a close abandons the mix, which leaves nothing half-written behind.
            events.stop = [this] {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                return closedWhileMixing_;
            };
            result = services_.mergeWave(inputs[0], inputs[1], LocalPath(mergedFile), events);
        });
        if (closedWhileMixing_) {
            return;  // the program is ending
        }
        trap.step(132, [&] { pointer_->set(kPointerDefault); });
        trap.step(130, [&] { ProgressBar1->reset(); });
        // "Done." reports a result: when nothing was written, the mix's reports stand alone.
        if (result.written) {
            trap.step(128, [&] { message(QStringLiteral("Done.")); });
        }
    }();
    trap.step(142, [&] { Busy = false; });
}

void Form1::PushButton4_Click() {
    ErrorTrap trap(QString::fromLatin1(kHelpLocation));
    trap.step(100, [&] {
        message(QStringLiteral("Questions? Please contact Team Quillmere at ") + ContactPage());
    });
}

void Form1::PushButton5_Click() {
    ErrorTrap trap(QString::fromLatin1(kSamplesLocation));
    trap.step(100,
              [&] { Text1->setText(services_.beside(QStringLiteral("Samples/sample1.wav"))); });
    trap.step(102,
              [&] { Text2->setText(services_.beside(QStringLiteral("Samples/sample2.wav"))); });
    // When the question cannot be asked, the folder is opened as if the answer were Yes.
    int answer = kAnswerYes;
    trap.step(104, [&] {
        answer = message(
            QStringLiteral("Would you like this software to open the folder where these sample "
                           "files are stored (so that you can view them before working with "
                           "them)?\r\rYou may want to listen to these MP3 files first before you "
                           "use this software to blend them so that you know what they sound "
                           "like before the blend."),
            kYesNo);
    });
    if (answer == kAnswerYes) {
        trap.step(106, [&] {
            services_.port->openFolder(services_.beside(QStringLiteral("Samples")) +
                                       QDir::separator());
        });
    }
}

void Form1::PushButton6_Click() {
    ErrorTrap trap(QString::fromLatin1(kClearLocation));
    trap.step(100, [&] { Text1->setText(QString()); });
    trap.step(102, [&] { Text2->setText(QString()); });
}

void Form1::PushButton7_Click() {
    ErrorTrap trap(QString::fromLatin1(kBatchLocation));
    bool shown = false;
    trap.step(100, [&] {
        if (batchWindow_ && batchWindow_->closing()) {
            // Closed while a command was at work: it goes when that command has stopped, and
            // this command opens a new batch window with its own start-up.
            closingBatchWindows_.push_back(batchWindow_);
            batchWindow_.clear();
        }
        if (!batchWindow_) {
            batchWindow_ = new Form2(services_, this);
            batchWindow_->mixProgress = [this](int percent) { ProgressBar1->setValue(percent); };
        }
        CentreOver(batchWindow_, this);
        batchWindow_->show();
        shown = true;
    });
    // Hiding the main window while no batch window could be shown would leave no window at all.
    if (shown) {
        trap.step(102, [&] { hide(); });
    }
}

void Form1::setVisible(bool visible) {
    if (!visible && isVisible()) {
        hiddenAt_ = geometry();
    }
    QWidget::setVisible(visible);
    if (visible && hiddenAt_) {
        // Shown again, a window the window manager placed is placed anew (or drifts by its
        // frame); its inside goes back where it stood, also when the manager moves it on mapping.
        restoring_ = hiddenAt_;
        hiddenAt_.reset();
        setGeometry(*restoring_);
    }
}

void Form1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (restoring_ && geometry() != *restoring_) {
        const QRect where = *restoring_;
        restoring_.reset();
        setGeometry(where);
    }
}

void Form1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Once the window is up and active, moves are the user's.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        restoring_.reset();
    }
}

void Form1::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program: the batch windows go with it, without their own
    // closing steps, and a running mix is abandoned.
    if (Busy) {
        closedWhileMixing_ = true;
    }
    closingBatchWindows_.push_back(batchWindow_);
    batchWindow_.clear();
    for (const QPointer<Form2>& batch : closingBatchWindows_) {
        if (batch) {
            batch->closeSoon();
        }
    }
    closingBatchWindows_.clear();
    event->accept();
    QCoreApplication::quit();
}

}  // namespace tessaloom
