#include "ui/batch/form2.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QShortcut>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "app/error_report.h"
#include "app/sample_list.h"
#include "app/settings.h"
#include "batch/batch.h"
#include "fs/batch_plan.h"
#include "fs/failure.h"
#include "fs/folder_walk.h"
#include "fs/path_helpers.h"
#include "ui/common/file_menu.h"
#include "ui/preview/preview_window.h"

namespace tessaloom {
namespace {

constexpr char kLoadLocation[] = "in Corvellan2021/08/31.Form2.Form_Load ";
constexpr char kPickLocation[] = "in Corvellan2021/08/31.Form2.PushButton2_Click ";
constexpr char kAddLocation[] = "in Corvellan2021/08/31.Form2.PushButton3_Click ";
constexpr char kAddFolderLocation[] = "in Corvellan2021/08/31.Form2.PushButton4_Click ";
constexpr char kSamplesLocation[] = "in Corvellan2021/08/31.Form2.PushButton5_Click ";
constexpr char kClearLocation[] = "in Corvellan2021/08/31.Form2.PushButton6_Click ";
constexpr char kRunLocation[] = "in Corvellan2021/08/31.Form2.PushButton7_Click ";
constexpr char kOutputFolderLocation[] = "in Corvellan2021/08/31.Form2.PushButton8_Click ";
constexpr char kDropLocation[] = "in Corvellan2021/08/31.Form2.ListView1_OLEDragDrop ";
constexpr char kPreviewLocation[] = "in Corvellan2021/08/31.Form2.mnuPreviewMix_Click ";
constexpr char kPlayLocation[] = "in Corvellan2021/08/31.Form2.mnuPlay_Click ";
constexpr char kOpenFolderLocation[] = "in Corvellan2021/08/31.Form2.mnuOpenFolder_Click ";

// The steps of "Add All WAV File(s) In Folder" ...
constexpr Form2::ExtensionSteps kAddAllExtensionSteps{100, 102, 104};
constexpr Form2::FolderSteps kAddAllFolderSteps{333, 110, 114, 120, 128, 128, 132};
// ... and those of a drop on the list, each with its own number: a file's check, append and
// refusal (100, 102, 104), the message naming what was not added (106), the extension's (108 to
// 112) and a folder's (114 to 126).
constexpr Form2::ExtensionSteps kDropExtensionSteps{108, 110, 112};
constexpr Form2::FolderSteps kDropFolderSteps{114, 116, 118, 120, 122, 124, 126};

// How many of the dropped items that were not added one message names.
constexpr int kNotAddedShown = 10;

constexpr int kAddFlags =
    kFlagReadOnly | kFlagAllowMultiSelect | kFlagExplorerStyle | kFlagLongNames;
static_assert(kAddFlags == 0x280201);

constexpr char kSamplesQuestion[] =
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?";

QString Latin(const char* text) {
    return QString::fromLatin1(text);
}

// What the batch window says when a run ends: "Done." when every row's result was written;
// otherwise how many were written of the rows, and how many failed. A run that was stopped says
// so first.
QString RunEndText(const std::vector<ItemRun::Outcome>& outcomes, int rows, bool stopped) {
    const auto count = [&](ItemRun::Outcome wanted) {
        return static_cast<int>(std::count(outcomes.begin(), outcomes.end(), wanted));
    };
    const int written = count(ItemRun::Outcome::kWritten);
    if (!stopped && written == rows) {
        return QStringLiteral("Done.");
    }
    QString text = QStringLiteral("Results written: %1 of %2.").arg(written).arg(rows);
    if (const int failed = count(ItemRun::Outcome::kFailed); failed > 0) {
        text += QStringLiteral(" Failed: %1.").arg(failed);
    }
    return stopped ? QStringLiteral("Stopped. ") + text : text;
}

constexpr int kListColumnTwips = 7000;

}  // namespace

Form2::Form2(WindowServices services, QWidget* mainWindow)
    : CommonDialog1(*services.port), services_(std::move(services)), mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("Form2"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(WindowFont());
    FixWindowSize(this, QSize(Pixels(8040), Pixels(6555)));
    pointer_ = new WindowPointer(this);

    ListView1 = new ListView(this);
    ListView1->setGeometry(TwipRect(120, 120, 7800, 2535));
    PushButton3 = MakeCommandButton(this, "Add WAV File(s)", TwipRect(120, 2750, 3840, 405));
    PushButton4 =
        MakeCommandButton(this, "Add All WAV File(s) In Folder", TwipRect(4080, 2750, 3840, 405));
    PushButton6 = MakeCommandButton(this, "Clear Files", TwipRect(120, 3260, 3840, 405));
    PushButton5 =
        MakeCommandButton(this, "Load Sample/Example WAV Files", TwipRect(4080, 3260, 3840, 405));

    std::tie(Frame2, Text1, PushButton2) = MakePathFrame(
        this, "WAV File To Mix With List Of WAV Files Above", TwipRect(120, 3735, 7800, 800));
    std::tie(Frame1, Text2, PushButton8) =
        MakePathFrame(this, "Save Results To This Folder", TwipRect(120, 4575, 7800, 810), 6630);

    PushButton7 = MakeCommandButton(this, "Start Mixing", TwipRect(120, 5510, 7800, 405));
    ProgressBar1 = new ProgressBar(this);
    ProgressBar1->setGeometry(TwipRect(120, 6030, 7800, 405));

    // What each control is for, for assistive technology (the captions stay as they are).
    Describe(ListView1, "List of WAV files to mix");
    Describe(PushButton2, "Choose the file to mix with the list",
             "Choose the file to mix with the list");
    Describe(PushButton8, "Choose the folder to save the results to",
             "Choose the folder to save the results to");
    Describe(Text1, "Path of the file to mix with the list");
    Describe(Text2, "Path of the folder to save the results to");
    Describe(ProgressBar1, "Progress through the list");

    for (QPushButton* button : {PushButton2, PushButton3, PushButton4, PushButton5, PushButton6,
                                PushButton7, PushButton8}) {
        pointer_->watchCustom(button);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{this, ListView1, ListView1->viewport(),
                                                            Text1, Text2, Frame1, Frame2}) {
        pointer_->watchDefault(control);
    }
    PaintWhite(this);

    connect(PushButton2, &QPushButton::clicked, this, [this] { PushButton2_Click(); });
    connect(PushButton3, &QPushButton::clicked, this, [this] { PushButton3_Click(); });
    connect(PushButton4, &QPushButton::clicked, this, [this] { PushButton4_Click(); });
    connect(PushButton5, &QPushButton::clicked, this, [this] { PushButton5_Click(); });
    connect(PushButton6, &QPushButton::clicked, this, [this] { PushButton6_Click(); });
    connect(PushButton7, &QPushButton::clicked, this, [this] { PushButton7_Click(); });
    connect(PushButton8, &QPushButton::clicked, this, [this] { PushButton8_Click(); });

    // Files and folders dropped on the list are added as the two add buttons add them. The
    // adding (and its questions) waits until the drop has ended: the source of a drag waits for
    // the drop to return.
    new FileDropFilter(
        ListView1->viewport(),
        [this](const std::vector<DroppedItem>& items) {
            return !running_ && (!PathsOf(items, DroppedKind::kWaveFile).isEmpty() ||
                                 !PathsOf(items, DroppedKind::kFolder).isEmpty());
        },
        [this](const std::vector<DroppedItem>& items) {
            QMetaObject::invokeMethod(
                this, [this, items] { ListView1_OLEDragDrop(items); }, Qt::QueuedConnection);
        });

    // A row's menu, a double-click on a row and F5 preview the row's file mixed with the file to
    // mix with.
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { showRowMenu(at); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { PreviewRow(item->text(0)); });
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this,
            [this] { PreviewRow(selectedRowText()); });
    // Delete on the list, and "Remove from list" in the row menu, remove the selected rows.
    removeRows_ = new QAction(QString::fromLatin1(kRemoveFromListEntry), this);
    removeRows_->setShortcut(QKeySequence(QKeySequence::Delete));
    removeRows_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ListView1->addAction(removeRows_);
    connect(removeRows_, &QAction::triggered, this, [this] { RemoveSelectedRows(); });
    // Esc stops a run after the file being mixed.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            [this] { stopRun(); });

    // The output folder is remembered on every change, typed or set.
    StoreTextOnChange(Text2, setting_keys::kForm2Text2);

    Form_Load();
}

void Form2::Form_Load() {
    ErrorTrap trap(QString::fromLatin1(kLoadLocation));
    trap.step(100, [&] { ApplyButtonFaceColor(this); });
    const QString cursorPath = services_.beside(QString::fromLatin1(kHandCursorFile));
    if (trap.test(104, [&] { return FileExists(LocalPath(cursorPath)); })) {
        trap.step(106, [&] { pointer_->setCustomCursor(LoadCursorFile(cursorPath)); });
    }
    trap.step(108, [&] { setWindowTitle(QStringLiteral("Mix Multiple WAV Files")); });
    trap.step(108, [&] { setWindowIcon(ApplicationIcon()); });
    trap.step(110, [&] { ListView1->addColumn(QStringLiteral(" WAV Files")); });
    trap.step(112, [&] { ListView1->setFirstColumnWidthTwips(kListColumnTwips); });
    trap.step(114, [&] {
        const QString desktop = FromLocalPath(GetDesktopFolder());
        Text2->setText(GetSetting(QString::fromLatin1(setting_keys::kForm2Text2), desktop));
    });
}

Form2::CommandScope::CommandScope(Form2& window) : window_(window) {
    ++window_.activeCommands_;
}

Form2::CommandScope::~CommandScope() {
    if (--window_.activeCommands_ == 0 && window_.closing_) {
        window_.deleteLater();
    }
}

int Form2::message(const QString& text, int style) {
    return services_.port->messageBox(text, style, QString());
}

void Form2::processEvents() {
    QCoreApplication::processEvents();
}

void Form2::closeEvent(QCloseEvent* event) {
    if (mainWindow_ && !closing_) {
        mainWindow_->show();
    }
    stopRun();
    if (working()) {
        // A command is in the middle of its loop: it stops after the current item, and the
        // window goes when it has.
        closing_ = true;
        hide();
        event->ignore();
        return;
    }
    event->accept();  // the window deletes itself
}

void Form2::closeSoon() {
    closing_ = true;
    ending_ = true;
    if (working()) {
        hide();
    } else {
        delete this;
    }
}

void Form2::PushButton2_Click() {
    PickWaveFileInto(CommonDialog1, Text1, Latin(kPickLocation));
}

void Form2::addFileRow(ErrorTrap& trap, const QString& path, int checkLine, int addLine,
                       int refuseLine) {
    if (trap.test(checkLine, [&] { return IsBadFileName(LocalPath(path)); })) {
        trap.step(refuseLine, [&] {
            message(path + QStringLiteral("\r\rwas not added because it has bad characters in the "
                                          "filename."));
        });
        return;
    }
    trap.step(addLine, [&] { ListView1->appendRow(path); });
}

void Form2::PushButton3_Click() {
    ErrorTrap trap(Latin(kAddLocation));
    const QString separator = QDir::separator();
    trap.step(100, [&] { CommonDialog1.FileName.clear(); });
    trap.step(102, [&] { CommonDialog1.Flags = kAddFlags; });
    trap.step(104, [&] {
        CommonDialog1.DialogTitle =
            QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
    });
    trap.step(106, [&] { CommonDialog1.Filter = QStringLiteral("WAV Files (*.wav)|*.wav|"); });
    try {
        CommonDialog1.ShowOpen();
    } catch (const Failure& failure) {
        if (failure.number() != kSelectionTooLarge) {
            trap.report(108, QString::fromStdString(failure.description()));
        } else {
            message(
                QStringLiteral("You've selected too many files to add.\r\rPlease try adding "
                               "via the \"Add All\" button."));
            return;
        }
    } catch (...) {
        trap.report(108, QString::fromUtf8(CurrentFailureDescription()));
    }
    if (trap.test(110, [&] { return CommonDialog1.FileName.isEmpty(); })) {
        return;
    }
    QStringList parts;
    trap.step(112, [&] { parts = CommonDialog1.FileName.split(QChar(u'\0')); });
    const qsizetype last = parts.size() - 1;
    if (trap.test(114, [&] { return last == 0; })) {
        QString path;
        trap.step(116, [&] { path = parts.value(0); });
        addFileRow(trap, path, 118, 120, 122);
        return;
    }
    if (trap.test(124, [&] { return last < 1; })) {
        return;
    }
    for (qsizetype k = 1; k <= last; ++k) {
        QString path;
        trap.step(132, [&] { path = parts[0] + separator + parts[k]; });
        trap.step(134, [&] { path = FromLocalPath(RemoveDoubleBackslashes(LocalPath(path))); });
        addFileRow(trap, path, 136, 138, 140);
    }
}

QString Form2::askExtension(ErrorTrap& trap, const ExtensionSteps& steps) {
    QString extension;
    trap.step(steps.ask, [&] {
        extension = services_.port->inputBox(
            QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                           "files, doc for all doc files, etc.)"),
            QString(), GetSetting(Latin(setting_keys::kExtension), QStringLiteral("wav")));
    });
    if (trap.test(steps.cancelled, [&] { return extension.isEmpty(); })) {
        return {};
    }
    trap.step(steps.store, [&] { SaveSetting(Latin(setting_keys::kExtension), extension); });
    return extension;
}

void Form2::addFolderFiles(ErrorTrap& trap, const QString& folder, const QString& extension,
                           const FolderSteps& steps) {
    trap.step(steps.store, [&] { SaveSetting(Latin(setting_keys::kLastFolder), folder); });
    trap.step(steps.busy, [&] { pointer_->set(kPointerBusy); });
    std::vector<std::string> files;
    trap.step(steps.walk, [&] {
        FolderFilesEvents events;
        events.walk.failure = [](const std::string& description, int line) {
            ShowErrorReport(QString::fromUtf8(kGetSubDirectories2016Location.data(),
                                              kGetSubDirectories2016Location.size()),
                            line, QString::fromStdString(description));
        };
        events.walk.processEvents = [this] { processEvents(); };
        // The listing reports a folder it cannot list at 120 and a file it cannot look at at
        // 128 (fs/folder_walk.h), the numbers of "Add All"; each caller numbers them itself.
        events.failure = [&trap, &steps](const std::string& description, int line) {
            trap.report(line == 120 ? steps.listFolder : steps.readFile,
                        QString::fromStdString(description));
        };
        events.stop = [this] { return closing_; };
        files = FilesUnder(LocalPath(folder), LocalPath(extension), events);
    });
    for (const std::string& path : files) {
        trap.step(steps.append, [&] { ListView1->appendRow(FromLocalPath(path)); });
    }
    trap.step(steps.done, [&] { pointer_->set(kPointerDefault); });
}

void Form2::PushButton4_Click() {
    CommandScope scope(*this);
    ErrorTrap trap(Latin(kAddFolderLocation));
    const QString extension = askExtension(trap, kAddAllExtensionSteps);
    if (extension.isEmpty()) {
        return;
    }
    QString folder;
    trap.step(106, [&] {
        folder = BrowseForFolder(*services_.port, QStringLiteral("Please select folder:"),
                                 GetSetting(Latin(setting_keys::kLastFolder)));
    });
    if (trap.test(108, [&] { return folder.isEmpty(); })) {
        return;
    }
    addFolderFiles(trap, folder, extension, kAddAllFolderSteps);
}

void Form2::ListView1_OLEDragDrop(const std::vector<DroppedItem>& items) {
    if (closing_ || running_) {
        return;
    }
    CommandScope scope(*this);
    ErrorTrap trap(Latin(kDropLocation));
    bool extensionAsked = false;
    QString extension;
    QStringList notAdded;
    for (const DroppedItem& item : items) {
        if (closing_) {
            return;  // the window was closed while a folder was being read
        }
        switch (item.kind) {
            case DroppedKind::kWaveFile:
                addFileRow(trap, item.path, 100, 102, 104);
                break;
            case DroppedKind::kFolder:
                if (!extensionAsked) {
                    extensionAsked = true;
                    extension = askExtension(trap, kDropExtensionSteps);
                }
                if (!extension.isEmpty()) {
                    addFolderFiles(trap, item.path, extension, kDropFolderSteps);
                }
                break;
            case DroppedKind::kOther:
                notAdded << item.path;
                break;
        }
    }
    if (notAdded.isEmpty() || closing_) {
        return;
    }
    trap.step(106, [&] {
        QStringList shown = notAdded.mid(0, kNotAddedShown);
        if (notAdded.size() > kNotAddedShown) {
            shown << QStringLiteral("(and %1 more)").arg(notAdded.size() - kNotAddedShown);
        }
        message(shown.join(QLatin1Char('\r')) +
                (notAdded.size() == 1
                     ? QStringLiteral("\r\rwas not added because it is not a WAV file.")
                     : QStringLiteral("\r\rwere not added because they are not WAV files.")));
    });
}

void Form2::RemoveSelectedRows() {
    if (running_ || closing_) {
        return;
    }
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    for (QTreeWidgetItem* item : selected) {
        delete item;
    }
}

QString Form2::selectedRowText() const {
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    if (!selected.isEmpty()) {
        return selected.front()->text(0);
    }
    return ListView1->rowCount() > 0 ? ListView1->rowText(1) : QString();
}

void Form2::showRowMenu(const QPoint& at) {
    QTreeWidgetItem* item = ListView1->itemAt(at);
    if (item == nullptr || closing_) {
        return;
    }
    // A right click on a selected row keeps the selection (the rows "Remove from list" removes);
    // on any other row it selects that row alone.
    if (item->isSelected()) {
        ListView1->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    } else {
        ListView1->setCurrentItem(item);
    }
    const QString row = item->text(0);
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    AddFileEntries(
        menu, nullptr,
        {[this, row] { PreviewRow(row); }, [this, row] { PlayRow(row); }, ContainingFolder(row),
         [this](const QString& folder) { OpenContainingFolder(folder); }});
    menu->addSeparator();
    menu->addAction(removeRows_);
    menu->popup(ListView1->viewport()->mapToGlobal(at));
}

void Form2::PreviewRow(const QString& row) {
    ErrorTrap trap(Latin(kPreviewLocation));
    // The batch mixes the file to mix with first and the row's file second.
    trap.step(100, [&] { ui::ShowPreview(this, Text1->text(), row); });
}

void Form2::PlayRow(const QString& row) {
    ErrorTrap trap(Latin(kPlayLocation));
    trap.step(100, [&] { ui::PlayInPreview(this, Text1->text(), row, ui::PreviewLane::Second); });
}

void Form2::OpenContainingFolder(const QString& folder) {
    ErrorTrap trap(Latin(kOpenFolderLocation));
    trap.step(100, [&] { services_.port->openFolder(folder); });
}

bool Form2::IsInList(const ListView* list, const QString& text) {
    bool found = false;
    for (int position = 1; position <= list->rowCount(); ++position) {
        if (list->rowText(position) == text) {
            found = true;
        }
    }
    return found;
}

void Form2::LoadSampleList(ListView* list) {
    // A list stored under "Snapshot" is used; without one, the samples shipped beside the
    // program are listed. Nothing is stored here.
    QStringList parts;
    if (HasSetting(Latin(setting_keys::kSnapshot))) {
        const QString stored = GetSetting(Latin(setting_keys::kSnapshot), QStringLiteral("False"));
        const QString plain =
            DescrambleText(stored, Latin(kSampleListKey), [this] { processEvents(); });
        if (!plain.isEmpty()) {
            parts = plain.split(QLatin1Char('|'));
        }
    } else {
        parts = ShippedSamplePaths(services_.programFolder);
    }
    if (closing_) {
        return;  // the window was closed meanwhile: nothing more to add or ask
    }
    for (const QString& part : parts) {
        if (FileExists(LocalPath(part)) && !IsInList(list, part)) {
            list->appendRow(part);
        }
    }
    if (message(Latin(kSamplesQuestion), kYesNo) == kAnswerYes) {
        services_.port->openFolder(services_.beside(QStringLiteral("Samples")) + QDir::separator());
    }
}

void Form2::PushButton5_Click() {
    CommandScope scope(*this);
    ErrorTrap trap(Latin(kSamplesLocation));
    trap.step(100, [&] { LoadSampleList(ListView1); });
    trap.step(110,
              [&] { Text1->setText(services_.beside(QStringLiteral("Samples2/constant.wav"))); });
}

void Form2::PushButton6_Click() {
    ErrorTrap trap(Latin(kClearLocation));
    trap.step(100, [&] {
        if (!pointer_->busy()) {
            ListView1->removeAllRows();
        }
    });
    trap.step(102, [&] { Text1->setText(QString()); });
}

QString Form2::outputPathFor(const QString& source) const {
    return FromLocalPath(BatchOutputPath(LocalPath(Text2->text()), LocalPath(source)));
}

std::vector<Clash> Form2::runClashes() const {
    const std::string with = LocalPath(Text1->text());
    BatchList list;
    for (int position = 1; position <= ListView1->rowCount(); ++position) {
        list.add(with, LocalPath(ListView1->rowText(position)),
                 LocalPath(outputPathFor(ListView1->rowText(position))));
    }
    return list.clashes({with});
}

QString Form2::firstOverwrittenInput(const std::vector<Clash>& clashes) const {
    // The inputs in list order and, last, the file to mix with: of the first row whose result
    // would overwrite one, the first.
    const int rows = ListView1->rowCount();
    std::optional<std::pair<std::size_t, std::size_t>> first;
    for (const Clash& clash : clashes) {
        if (clash.kind != Clash::Kind::kSharedOutput) {
            const std::size_t input =
                clash.kind == Clash::Kind::kOverwritesInput ? clash.other : rows + clash.other;
            first = std::min(first.value_or(std::pair{clash.item, input}),
                             std::pair{clash.item, input});
        }
    }
    if (!first) {
        return {};
    }
    return first->second < static_cast<std::size_t>(rows)
               ? ListView1->rowText(static_cast<int>(first->second) + 1)
               : Text1->text();
}

QString Form2::firstSharedOutput(const std::vector<Clash>& clashes) const {
    for (const Clash& clash : clashes) {
        if (clash.kind == Clash::Kind::kSharedOutput) {
            const int earlier = static_cast<int>(clash.other) + 1;
            const int later = static_cast<int>(clash.item) + 1;
            return QStringLiteral(
                       "Nothing was mixed: rows %1 and %2 would write the same result\r\r"
                       "%3\r\rRow %1: %4\rRow %2: %5\r\rPlease list only one file of "
                       "each name.")
                .arg(earlier)
                .arg(later)
                .arg(outputPathFor(ListView1->rowText(earlier)), ListView1->rowText(earlier),
                     ListView1->rowText(later));
        }
    }
    return {};
}

void Form2::PushButton7_Click() {
    if (running_) {
        return;  // one run at a time
    }
    CommandScope scope(*this);
    ErrorTrap trap(Latin(kRunLocation));
    if (trap.test(100, [&] { return ListView1->rowCount() == 0; })) {
        return;
    }
    if (trap.test(102, [&] { return !FolderExists(LocalPath(Text2->text())); })) {
        trap.step(134, [&] {
            message(QStringLiteral("Folder does not exist. Please select another folder."));
        });
        return;
    }
    if (trap.test(104, [&] { return !FileExists(LocalPath(Text1->text())); })) {
        trap.step(132, [&] { message(QStringLiteral("No file to mix with.")); });
        return;
    }
    // A result written over a listed file or the file to mix with would destroy it.
    QString overwritten;
    // What the run would destroy, looked at once for both refusals.
    std::vector<Clash> clashes;
    trap.step(104, [&] {
        clashes = runClashes();
        overwritten = firstOverwrittenInput(clashes);
    });
    if (!overwritten.isEmpty()) {
        trap.step(104, [&] {
            message(QStringLiteral("Nothing was mixed: a result would be written over\r\r%1\r\r"
                                   "Please select another output folder.")
                        .arg(overwritten));
        });
        return;
    }
    // Two rows with one file name would write the same result: the second would replace the
    // first.
    QString sharedOutput;
    trap.step(104, [&] { sharedOutput = firstSharedOutput(clashes); });
    if (!sharedOutput.isEmpty()) {
        trap.step(104, [&] { message(sharedOutput); });
        return;
    }
    trap.step(106, [&] { pointer_->set(kPointerBusy); });
    running_ = true;
    stopAsked_ = false;
    lockRunInputs(true);
    // The rows as they are read. A row that repeats an earlier one's mix (the same file, in any
    // spelling, into the same result with the same file to mix with) is not mixed again: it
    // shares that row's result (batch/batch.h).
    BatchList run;
    ItemMixing how;
    how.byPaths = services_.mergeWave;
    // What became of each row mixed so far, a repeat counted as the row it repeats.
    std::vector<ItemRun::Outcome> outcomes;
    int rows = 0;
    trap.step(110, [&] { rows = ListView1->rowCount(); });
    for (int i = 1; i <= rows; ++i) {
        trap.step(112, [&] { processEvents(); });
        if (stopAsked_ || ending_) {
            break;  // stopped (Esc, or the window was closed) after the file that was mixed
        }
        trap.step(114, [&] {
            ProgressBar1->setValue(static_cast<int>(
                std::lround(static_cast<double>(i) / ListView1->rowCount() * 100)));
        });
        QString source;
        trap.step(116, [&] { source = ListView1->rowText(i); });
        QString output;
        // The same path the overwrite checks above looked at.
        trap.step(118, [&] { output = outputPathFor(source); });
        ItemRun::Outcome outcome = ItemRun::Outcome::kFailed;
        trap.step(122, [&] {
            MixEvents events =
                ReportingMixEvents(mixProgress, [this](const QString& text) { message(text); });
            // Between buffers the window answers (it repaints, takes Esc and a close); what
            // would change the run is disabled. Only the program's end abandons the file.
            events.stop = [this] {
                processEvents();
                return ending_;
            };
            const std::size_t entry =
                run.add(LocalPath(Text1->text()), LocalPath(source), LocalPath(output));
            outcome = RunItem(run[entry], how, events, nullptr).outcome;
            if (outcome == ItemRun::Outcome::kShared) {
                outcome = outcomes[*run[entry].repeatOf];
            }
        });
        outcomes.push_back(outcome);
    }
    running_ = false;
    lockRunInputs(false);
    if (ending_) {
        return;  // the program is ending: nothing more to show
    }
    const bool stopped = static_cast<int>(outcomes.size()) < rows;
    trap.step(130, [&] { pointer_->set(kPointerDefault); });
    trap.step(128, [&] { ProgressBar1->reset(); });
    trap.step(126, [&] { message(RunEndText(outcomes, rows, stopped)); });
}

void Form2::stopRun() {
    if (running_) {
        stopAsked_ = true;
    }
}

void Form2::lockRunInputs(bool locked) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{PushButton2, PushButton3, PushButton4, PushButton5,
                                         PushButton6, PushButton7, PushButton8, Text1, Text2}) {
        control->setEnabled(!locked);
    }
    removeRows_->setEnabled(!locked);
}

void Form2::PushButton8_Click() {
    ErrorTrap trap(Latin(kOutputFolderLocation));
    QString startFolder;
    QString chosen;
    trap.step(100, [&] {
        startFolder = GetSetting(Latin(setting_keys::kLastFolderDot));
        chosen =
            BrowseForFolder(*services_.port, QStringLiteral("Please select folder:"), startFolder);
    });
    if (trap.test(102, [&] { return chosen.isEmpty(); })) {
        return;
    }
    trap.step(104, [&] { SaveSetting(Latin(setting_keys::kLastFolderDot), chosen); });
    if (trap.test(104, [&] { return !chosen.endsWith(QDir::separator()); })) {
        trap.step(106, [&] { Text2->setText(chosen + QDir::separator()); });
    } else {
        trap.step(108, [&] { Text2->setText(chosen); });
    }
}

}  // namespace tessaloom
