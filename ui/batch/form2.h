// The batch window: a list of WAV files, one file to mix into each of them, and the folder the
// results go to.
#pragma once

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "app/platform_port.h"
#include "ui/common/components.h"
#include "ui/common/conventions.h"
#include "ui/common/window_services.h"

namespace tessaloom {

class Form2 : public QWidget {
public:
    // Builds the window and runs its start-up. `mainWindow` is shown again when this window
    // closes; the window deletes itself on close.
    Form2(WindowServices services, QWidget* mainWindow);

    ListView* ListView1;
    QPushButton* PushButton2;  // "..." for the file to mix with
    QPushButton* PushButton3;  // "Add WAV File(s)"
    QPushButton* PushButton4;  // "Add All WAV File(s) In Folder"
    QPushButton* PushButton5;  // "Load Sample/Example WAV Files"
    QPushButton* PushButton6;  // "Clear Files"
    QPushButton* PushButton7;  // "Start Mixing"
    QPushButton* PushButton8;  // "..." for the output folder
    QGroupBox* Frame1;         // "Save Results To This Folder"
    QGroupBox* Frame2;         // "WAV File To Mix With List Of WAV Files Above"
    QLineEdit* Text1;          // the file to mix with
    QLineEdit* Text2;          // the output folder
    ProgressBar* ProgressBar1;
    CommonDialog CommonDialog1;

    WindowPointer& pointer() { return *pointer_; }
    const WindowServices& services() const { return services_; }

    void Form_Load();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowServices services_;
    QWidget* mainWindow_;
    WindowPointer* pointer_;
};

}  // namespace tessaloom
