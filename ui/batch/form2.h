// The batch window: a list of WAV files, one file to mix into each of them, and the folder the
// results go to.
#pragma once

#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/platform_port.h"
#include "fs/batch_plan.h"
#include "ui/common/components.h"
#include "ui/common/conventions.h"
#include "ui/common/file_drops.h"
#include "ui/common/window_services.h"

namespace tessaloom {

class ErrorTrap;

class Form2 : public QWidget {
  public:
    // Builds the window and runs its start-up. `mainWindow` is shown again when this window
    // closes; the window deletes itself on close.
    Form2(WindowServices services, QWidget* mainWindow);

    // The step numbers of asking for the extension to add: the input box, the test for a
    // cancel, and storing the answer.
    struct ExtensionSteps {
        int ask, cancelled, store;
    };
    // The step numbers of adding a folder's files: storing the folder, the busy pointer, the
    // walk, a folder that cannot be listed, a file whose attributes cannot be read, appending a
    // row, and the default pointer again.
    struct FolderSteps {
        int store, busy, walk, listFolder, readFile, append, done;
    };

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

    // Where the mix of each file reports its progress: the main window's bar.
    std::function<void(int)> mixProgress;

    void Form_Load();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton5_Click();
    void PushButton6_Click();
    void PushButton7_Click();
    void PushButton8_Click();
    // Files and folders dropped on the list, added as "Add WAV File(s)" and "Add All WAV File(s)
    // In Folder" add them (the extension is asked once, at the first folder); the rest is named
    // in one message.
    void ListView1_OLEDragDrop(const std::vector<DroppedItem>& items);
    // The preview of a row's file mixed with the file to mix with (F5 for the selected row, or
    // the first when none is selected; double-click and "Preview mix" on a row).
    void PreviewRow(const QString& row);
    // "Play" on a row: that preview, playing the row's file.
    void PlayRow(const QString& row);
    // "Open containing folder" on a row.
    void OpenContainingFolder(const QString& folder);
    // Removes the selected rows from the list (Delete on the list, "Remove from list" in the row
    // menu); the others keep their order. Nothing happens while a run goes.
    void RemoveSelectedRows();
    // The selected row's file, or the first row's when none is selected; empty text when the
    // list is empty.
    QString selectedRowText() const;

    // Appends the sample files listed under "Snapshot" (the samples shipped beside the program
    // when no list is stored) that exist and are not listed yet, then offers to open the samples
    // folder.
    void LoadSampleList(ListView* list);
    static bool IsInList(const ListView* list, const QString& text);

    // True while a command that lets events run (the batch run, the folder walk, the sample
    // list) is at work.
    bool working() const { return activeCommands_ > 0; }
    // True while "Start Mixing" runs its rows. Meanwhile what would change the list, the file
    // to mix with or the output folder is disabled (the commands, the boxes, drops on the list),
    // so every row is mixed as the run found it.
    bool running() const { return running_; }
    // Stops the run after the file being mixed (Esc); the run then says how many results were
    // written. Nothing happens when no run is going.
    void stopRun();
    // Closes the window now, or, while a command is at work, as soon as it has stopped.
    void closeSoon();
    // True once the window was closed while a command was at work: it is hidden and goes as
    // soon as that command has stopped.
    bool closing() const { return closing_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // Marks a command that lets events run; the window is deleted only after the last one ends.
    class CommandScope {
      public:
        explicit CommandScope(Form2& window);
        ~CommandScope();

      private:
        Form2& window_;
    };

    int message(const QString& text, int style = kOkOnly);
    void processEvents();
    // The menu of the row under `at` (viewport coordinates); none off the rows.
    void showRowMenu(const QPoint& at);
    // One file for the list: refused with a message when its name is bad, appended otherwise.
    // The steps are numbered by the caller.
    void addFileRow(ErrorTrap& trap, const QString& path, int checkLine, int addLine,
                    int refuseLine);
    // Asks which extension to add (remembered in the settings); empty text when cancelled.
    QString askExtension(ErrorTrap& trap, const ExtensionSteps& steps);
    // Appends the files under `folder` with that extension; remembers the folder.
    void addFolderFiles(ErrorTrap& trap, const QString& folder, const QString& extension,
                        const FolderSteps& steps);
    // What the run would destroy: the rows with their results, and the file to mix with.
    std::vector<Clash> runClashes() const;
    // The first path among the run's outputs that names a listed file or the file to mix with.
    QString firstOverwrittenInput(const std::vector<Clash>& clashes) const;
    QString outputPathFor(const QString& source) const;
    // The refusal naming the first two rows whose different files would write one result, or
    // empty text.
    QString firstSharedOutput(const std::vector<Clash>& clashes) const;

    // Disables, or enables again, the controls that would change a run's inputs.
    void lockRunInputs(bool locked);

    // "Remove from list": in the row menu and on Delete in the list; disabled while a run goes.
    QAction* removeRows_ = nullptr;

    WindowServices services_;
    QWidget* mainWindow_;
    WindowPointer* pointer_;
    int activeCommands_ = 0;
    bool closing_ = false;
    bool running_ = false;
    // The run was asked to stop after its current file (Esc, or the window was closed).
    bool stopAsked_ = false;
    // The program is ending (closeSoon): a run is abandoned at once and says nothing.
    bool ending_ = false;
};

}  // namespace tessaloom
