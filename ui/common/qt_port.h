// The platform port on Qt's own dialogs.
#pragma once

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>
#include <memory>

#include "app/platform_port.h"

namespace tessaloom {

class QtPort : public PlatformPort {
  public:
    int messageBox(const QString& text, int style, const QString& caption) override;
    QString showOpen(const FileDialogRequest& request) override;
    QString showSave(const FileDialogRequest& request) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    QString browseForFolder(const QString& title, const QString& startFolder) override;
    void openFolder(const QString& folder) override;
};

// The pieces of the port, each building or reading one real dialog; QtPort shows them modal.

// "WAVE Files (*.wav)|*.wav|" in the form Qt's file dialog takes: "WAVE Files (*.wav)".
QString QtFileFilter(const QString& filter);

// The extension the first filter's first pattern names ("*.wav" gives "wav"), or empty text.
QString DefaultSuffix(const QString& filter);

// Text as a dialog shows it: carriage returns (alone or before a line feed) break the line, and
// a web address is never broken across lines.
QString DisplayText(const QString& text);

// The window a dialog opens over: the program's window that asked (the visible one of its
// windows), even right after another dialog has closed and no window is active.
QWidget* DialogOwner();

// A message box of style 0 (OK), 4 (Yes/No) or 48 (OK with the warning icon); an empty caption
// gives the application title. The box is at least wide enough to show its caption.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const QString& text, int style,
                                            const QString& caption);
// What the box answers for the button that closed it.
int MessageAnswer(int style, QMessageBox::StandardButton clicked);

// The open or save dialog for a request: title (or the application title), filter, start
// folder, several files when the flags allow it, and ".wav" added by a save dialog to a name
// typed without an extension.
std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* owner, const FileDialogRequest& request,
                                            bool save);
// The answer of a closed file dialog: empty text when cancelled; one full path; or, for several
// files, the folder, a NUL and the names separated by NULs.
QString FileDialogAnswer(const QFileDialog& dialog, bool accepted);
QString JoinSelection(const QStringList& chosenPaths);

// The input box: prompt, title (or the application title) and default answer.
std::unique_ptr<QInputDialog> MakeInputBox(QWidget* owner, const QString& prompt,
                                           const QString& title, const QString& defaultText);

}  // namespace tessaloom
