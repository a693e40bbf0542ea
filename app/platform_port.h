// Everything the windows need of the platform's dialogs and shell goes through one port: message
// boxes, the common file dialog, the input box, the folder browser and opening a folder for
// viewing. The program uses the Qt port; tests answer each dialog from a script.
#pragma once

#include <QString>

namespace tessaloom {

// Message-box style values: the buttons and the icon.
enum MessageStyle : int {
    kOkOnly = 0,
    kYesNo = 4,
    kOkExclamation = 48,
};

// What a message box answers.
enum MessageAnswer : int {
    kAnswerOk = 1,
    kAnswerYes = 6,
    kAnswerNo = 7,
};

// File-dialog option flags the program sets.
enum FileDialogFlag : int {
    kFlagReadOnly = 0x1,            // the open-as-read-only box starts ticked
    kFlagAllowMultiSelect = 0x200,  // several files may be chosen
    kFlagExplorerStyle = 0x80000,   // NUL-separated multiple selection
    kFlagLongNames = 0x200000,
};

// What a file dialog is shown with; the file name also carries the answer back.
struct FileDialogRequest {
    QString fileName;
    QString title;
    QString filter;  // description|pattern pairs, "|"-separated
    int flags = 0;
};

class PlatformPort {
  public:
    virtual ~PlatformPort() = default;

    // A modal message box. `caption` empty means the application title.
    virtual int messageBox(const QString& text, int style, const QString& caption) = 0;

    // Modal open and save dialogs. The answer is the chosen full path; with several files
    // chosen (kFlagAllowMultiSelect), the folder, a NUL and the names separated by NULs.
    // Empty text when the user cancelled.
    virtual QString showOpen(const FileDialogRequest& request) = 0;
    virtual QString showSave(const FileDialogRequest& request) = 0;

    // A one-line text question; empty text when cancelled.
    virtual QString inputBox(const QString& prompt, const QString& title,
                             const QString& defaultText) = 0;

    // A folder chooser starting at `startFolder`; empty text when cancelled.
    virtual QString browseForFolder(const QString& title, const QString& startFolder) = 0;

    // Opens a folder in the platform's file manager. The result is not reported.
    virtual void openFolder(const QString& folder) = 0;
};

// Shows the port's folder chooser titled `title`, starting at `startFolder`, and returns the
// chosen folder: a root folder with its separator ("/", "C:\\"), any other folder without
// trailing separators. Empty text when the user cancelled.
QString BrowseForFolder(PlatformPort& port, const QString& title, const QString& startFolder);

// The common file dialog of a window: one object per window that keeps its file name, title,
// filter and flags between uses, and reads the chosen file back from its file name.
class CommonDialog {
  public:
    // The selection buffer holds this many characters; a longer selection fails with 20476.
    static constexpr int kSelectionBufferChars = 30000;

    explicit CommonDialog(PlatformPort& port) : port_(port) {}

    QString FileName;
    QString DialogTitle;
    QString Filter;
    int Flags = 0;

    // Show the dialog and put the answer into FileName. Throw tessaloom::Failure 20476 when the
    // selection does not fit the buffer.
    void ShowOpen();
    void ShowSave();

  private:
    void take(const QString& answer);
    FileDialogRequest request() const { return {FileName, DialogTitle, Filter, Flags}; }

    PlatformPort& port_;
};

// Shows every error report through the port: a message box titled "Application Error", style 48.
void InstallPortErrorPresenter(PlatformPort& port);

}  // namespace tessaloom
