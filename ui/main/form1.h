// The main window: two input files, "Start Mixing", a progress bar, and the commands around
// them (help, the sample files, clear, and the switch to the batch window).
#pragma once

#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/platform_port.h"
#include "ui/common/components.h"
#include "ui/common/conventions.h"
#include "ui/common/window_services.h"

namespace tessaloom {

class Form2;

class Form1 : public QWidget {
  public:
    // Builds the window and runs its start-up; the caller shows it.
    explicit Form1(WindowServices services);
    ~Form1() override;

    // The controls, named as on the form.
    QPushButton* PushButton1;  // "..." for the first file
    QPushButton* PushButton2;  // "Start Mixing"
    QPushButton* PushButton3;  // "..." for the second file
    QPushButton* PushButton4;  // "Help"
    QPushButton* PushButton5;  // "Load Sample/Example WAV Files"
    QPushButton* PushButton6;  // "Clear Files"
    QPushButton* PushButton7;  // "Mix Multiple WAV Files"
    QGroupBox* Frame1;         // "2nd File"
    QGroupBox* Frame2;         // "1st File"
    QLineEdit* Text1;
    QLineEdit* Text2;
    ProgressBar* ProgressBar1;
    CommonDialog CommonDialog1;

    // True while "Start Mixing" runs.
    bool Busy = false;
    // True once the window was closed while a mix was running: the mix is abandoned.
    bool closedWhileMixing() const { return closedWhileMixing_; }

    WindowPointer& pointer() { return *pointer_; }
    // The batch window while it is open.
    Form2* batchWindow() const;
    const WindowServices& services() const { return services_; }

    void Form_Load();
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton5_Click();
    void PushButton6_Click();
    void PushButton7_Click();
    // A file dropped on a box: the first WAV file dropped sets the box.
    void Text_OLEDragDrop(QLineEdit* box, const QString& file);
    // The preview of the two boxes' files (F5 and "Preview mix" on either box).
    void PreviewMix();
    // "Play" on a box: the preview of the two files, playing that box's file.
    void PlayBox(QLineEdit* box);
    // "Open containing folder" on a box.
    void OpenContainingFolder(const QString& folder);

    // Hidden, the window remembers where it stood; shown again, it comes back there.
    void setVisible(bool visible) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void pickInto(QLineEdit* box, const char* location);
    // The box's own menu with the file entries first.
    void showBoxMenu(QLineEdit* box, const QPoint& at);
    int message(const QString& text, int style = kOkOnly);

    WindowServices services_;
    WindowPointer* pointer_;
    // The batch window while it is open.
    QPointer<Form2> batchWindow_;
    // Batch windows closed in the middle of a command; each deletes itself when it has stopped.
    std::vector<QPointer<Form2>> closingBatchWindows_;
    bool closedWhileMixing_ = false;
    std::optional<QRect> hiddenAt_;
    std::optional<QRect> restoring_;
};

}  // namespace tessaloom
