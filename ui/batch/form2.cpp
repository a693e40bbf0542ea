#include "ui/batch/form2.h"

#include <QCloseEvent>

#include "app/error_report.h"
#include "app/settings.h"
#include "fs/path_helpers.h"

namespace tessaloom {
namespace {

constexpr char kLoadLocation[] = "in Corvellan2021/08/31.Form2.Form_Load ";
constexpr int kListColumnTwips = 7000;

QPushButton* MakeButton(QWidget* parent, const char* caption, QRect geometry) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setFont(ButtonFont());
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

Form2::Form2(WindowServices services, QWidget* mainWindow)
    : CommonDialog1(*services.port), services_(std::move(services)), mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("Form2"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(WindowFont());
    setFixedSize(Pixels(8040), Pixels(6555));
    pointer_ = new WindowPointer(this);

    ListView1 = new ListView(this);
    ListView1->setGeometry(TwipRect(120, 120, 7800, 2535));
    PushButton3 = MakeButton(this, "Add WAV File(s)", TwipRect(120, 2750, 3840, 405));
    PushButton4 = MakeButton(this, "Add All WAV File(s) In Folder", TwipRect(4080, 2750, 3840, 405));
    PushButton6 = MakeButton(this, "Clear Files", TwipRect(120, 3260, 3840, 405));
    PushButton5 = MakeButton(this, "Load Sample/Example WAV Files", TwipRect(4080, 3260, 3840, 405));

    Frame2 = new QGroupBox(QStringLiteral("WAV File To Mix With List Of WAV Files Above"), this);
    Frame2->setGeometry(TwipRect(120, 3735, 7800, 800));
    Text1 = new QLineEdit(Frame2);
    Text1->setGeometry(TwipRect(240, 300, 6615, 345));
    PushButton2 = MakeButton(Frame2, "...", TwipRect(6960, 300, 600, 345));

    Frame1 = new QGroupBox(QStringLiteral("Save Results To This Folder"), this);
    Frame1->setGeometry(TwipRect(120, 4575, 7800, 810));
    Text2 = new QLineEdit(Frame1);
    Text2->setGeometry(TwipRect(240, 300, 6630, 345));
    PushButton8 = MakeButton(Frame1, "...", TwipRect(6960, 300, 600, 345));

    PushButton7 = MakeButton(this, "Start Mixing", TwipRect(120, 5510, 7800, 405));
    ProgressBar1 = new ProgressBar(this);
    ProgressBar1->setGeometry(TwipRect(120, 6030, 7800, 405));

    for (QPushButton* button :
         {PushButton2, PushButton3, PushButton4, PushButton5, PushButton6, PushButton7, PushButton8}) {
        pointer_->watchCustom(button);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{this, ListView1, ListView1->viewport(),
                                                            Text1, Text2, Frame1, Frame2}) {
        pointer_->watchDefault(control);
    }
    PaintWhite(this);

    // The output folder is remembered on every change, typed or set.
    connect(Text2, &QLineEdit::textChanged, this, [](const QString& text) {
        try {
            SaveSetting(QString::fromLatin1(setting_keys::kForm2Text2), text);
        } catch (const std::exception& failure) {
            qWarning("Cannot store the output folder: %s", failure.what());
        }
    });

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

void Form2::closeEvent(QCloseEvent* event) {
    if (mainWindow_) {
        mainWindow_->show();
    }
    event->accept();  // the window deletes itself
}

}  // namespace tessaloom
