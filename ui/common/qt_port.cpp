/*
 * Implements the platform port with Qt's modal dialogs, turning the port's conventions into Qt's
 * and back. Each QtPort method picks the owner window with DialogOwner, builds a dialog with one
 * of the Make functions, and runs it with exec. It then turns the result into the port's answer
 * with MessageAnswer or FileDialogAnswer. Filters in the "description|patterns" form are rewritten
 * by QtFileFilter and DefaultSuffix, and message and prompt text passes through DisplayText.
 */
#include "ui/common/qt_port.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QUrl>

#include "ui/common/conventions.h"

namespace tessaloom {
namespace {

// Every builder uses this, so an empty title always shows the application title.
QString CaptionOr(const QString& caption) {
    return caption.isEmpty() ? ApplicationTitle() : caption;
}

// A directory name starts the dialog in that directory. A file name, existing or not, starts it in
// the file's folder: "C:/w/a.wav" gives "C:/w".
QString StartFolderOf(const QString& fileName) {
    if (fileName.isEmpty()) {
        return {};
    }
    QFileInfo info(fileName);
    return info.isDir() ? fileName : info.absolutePath();
}

// Room the window frame takes beside a caption: the icon and the title bar's buttons.
constexpr int kTitleBarRoomPixels = 140;

}  // namespace

// Reads the parts in pairs of description and patterns, so a trailing unpaired part, such as the
// empty one after a final "|", is dropped. "WAVE Files (*.wav)|*.wav|" splits into three parts and
// gives "WAVE Files (*.wav)"; "*.wav;*.aif" becomes "*.wav *.aif".
QString QtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (description.isEmpty() && patterns.isEmpty()) {
            continue;
        }
        // Qt reads the patterns from the parentheses of each filter.
        if (description.endsWith(QLatin1Char(')')) && description.contains(QLatin1Char('('))) {
            // Removes the description's own parenthesised list, so the result shows one list, the
            // real patterns: "WAVE Files (*.wav)" becomes "WAVE Files".
            description.truncate(description.lastIndexOf(QLatin1Char('(')));
            description = description.trimmed();
        }
        filters << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    // Qt separates filters with ";;".
    return filters.join(QStringLiteral(";;"));
}

// Only the first pair's patterns count: "*.wav;*.aif" gives "wav". "*.*" or "*" do not match the
// expression and give empty text, so no suffix is added.
QString DefaultSuffix(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    if (parts.size() < 2) {
        return {};
    }
    const QString first =
        parts[1].split(QRegularExpression(QStringLiteral("[; ]")), Qt::SkipEmptyParts).value(0);
    static const QRegularExpression kExtensionPattern(QStringLiteral("^\\*\\.([^*?.]+)$"));
    const QRegularExpressionMatch match = kExtensionPattern.match(first);
    return match.hasMatch() ? match.captured(1) : QString();
}

// "\r\n" is replaced before a lone "\r", or each such pair would become two breaks; "a\r\rb"
// becomes "a\n\nb".
QString DisplayText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A word joiner between the characters of an address keeps the line breaking out of it.
    static const QRegularExpression kAddress(QStringLiteral("(?:https?://|mailto:)\\S+"));
    QString result;
    qsizetype done = 0;
    // Text between matches is copied as it is. Each address, which runs to the next whitespace, is
    // rebuilt with a U+2060 word joiner between every two characters: a three-character address
    // gets two joiners.
    for (const QRegularExpressionMatch& match : kAddress.globalMatch(shown)) {
        result += shown.mid(done, match.capturedStart() - done);
        const QString address = match.captured();
        for (qsizetype i = 0; i < address.size(); ++i) {
            if (i > 0) {
                result += QChar(0x2060);
            }
            result += address[i];
        }
        done = match.capturedEnd();
    }
    // Adds the tail after the last address, or the whole text when nothing matched.
    result += shown.mid(done);
    return result;
}

// The active window is used unless it is hidden or a dialog. Otherwise the first visible top-level
// window that is neither a dialog, a tooltip nor a popup is used. With none, the active window,
// possibly null, is returned.
QWidget* DialogOwner() {
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible() && !qobject_cast<QDialog*>(active)) {
        return active;
    }
    // Right after a dialog closes no window is active: the program's visible window asked.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && !qobject_cast<QDialog*>(widget) &&
            !widget->windowFlags().testFlag(Qt::ToolTip) &&
            !widget->windowFlags().testFlag(Qt::Popup)) {
            return widget;
        }
    }
    return active;
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const QString& text, int style,
                                            const QString& caption) {
    auto box = std::make_unique<QMessageBox>(owner);
    box->setWindowTitle(CaptionOr(caption));
    // Plain text makes markup-like characters in a message show as typed.
    box->setTextFormat(Qt::PlainText);
    box->setText(DisplayText(text));
    // Any style other than kYesNo gets a single OK button, and only kOkExclamation adds the
    // warning icon.
    if (style == kYesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
    }
    box->setIcon(style == kOkExclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    // A short text ("Done.") would give a box too narrow for its caption.
    const int captionWidth =
        box->fontMetrics().horizontalAdvance(box->windowTitle()) + kTitleBarRoomPixels;
    // The spacer fills a new last row across all columns, keeping the grid at least as wide as the
    // title plus the frame's room. A layout that is not a grid gets no spacer.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

// Any style other than kYesNo answers kAnswerOk whatever closed the box. For Yes/No, any button
// but Yes, or no button, counts as No.
int MessageAnswer(int style, QMessageBox::StandardButton clicked) {
    if (style == kYesNo) {
        return clicked == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
    }
    return kAnswerOk;
}

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* owner, const FileDialogRequest& request,
                                            bool save) {
    auto dialog = std::make_unique<QFileDialog>(owner, CaptionOr(request.title),
                                                StartFolderOf(request.fileName),
                                                QtFileFilter(request.filter));
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // Qt adds this suffix to a name typed without an extension; empty text adds none.
        dialog->setDefaultSuffix(DefaultSuffix(request.filter));
        if (!request.fileName.isEmpty()) {
            dialog->selectFile(request.fileName);
        }
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        // Open dialogs accept only files that exist; the flag decides between one and several.
        dialog->setFileMode((request.flags & kFlagAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                                    : QFileDialog::ExistingFile);
    }
    return dialog;
}

// No paths give empty text and one path gives that path. For several paths, the folder comes from
// the first path only: "/w/a.wav" and "/w/b.wav" give "/w", NUL, "a.wav", NUL, "b.wav".
QString JoinSelection(const QStringList& chosenPaths) {
    if (chosenPaths.size() <= 1) {
        return chosenPaths.isEmpty() ? QString() : QDir::toNativeSeparators(chosenPaths.front());
    }
    // Several files: the folder, then each name, NUL-separated.
    QString answer = QDir::toNativeSeparators(QFileInfo(chosenPaths.front()).absolutePath());
    for (const QString& path : chosenPaths) {
        answer += QChar(u'\0') + QFileInfo(path).fileName();
    }
    return answer;
}

QString FileDialogAnswer(const QFileDialog& dialog, bool accepted) {
    if (!accepted) {
        return {};
    }
    const QStringList chosen = dialog.selectedFiles();
    // Save dialogs and single-file open dialogs return one native path; only a multi-select open
    // dialog goes through JoinSelection.
    if (dialog.acceptMode() == QFileDialog::AcceptSave ||
        dialog.fileMode() != QFileDialog::ExistingFiles) {
        return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen.front());
    }
    return JoinSelection(chosen);
}

std::unique_ptr<QInputDialog> MakeInputBox(QWidget* owner, const QString& prompt,
                                           const QString& title, const QString& defaultText) {
    auto box = std::make_unique<QInputDialog>(owner);
    box->setWindowTitle(CaptionOr(title));
    box->setLabelText(DisplayText(prompt));
    box->setInputMode(QInputDialog::TextInput);
    box->setTextValue(defaultText);
    return box;
}

int QtPort::messageBox(const QString& text, int style, const QString& caption) {
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(DialogOwner(), text, style, caption);
    box->exec();
    // A box closed without a button gives a null clickedButton, which standardButton turns into
    // NoButton.
    return MessageAnswer(style, box->standardButton(box->clickedButton()));
}

QString QtPort::showOpen(const FileDialogRequest& request) {
    const std::unique_ptr<QFileDialog> dialog = MakeFileDialog(DialogOwner(), request, false);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    return FileDialogAnswer(*dialog, accepted);
}

QString QtPort::showSave(const FileDialogRequest& request) {
    const std::unique_ptr<QFileDialog> dialog = MakeFileDialog(DialogOwner(), request, true);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    return FileDialogAnswer(*dialog, accepted);
}

QString QtPort::inputBox(const QString& prompt, const QString& title, const QString& defaultText) {
    const std::unique_ptr<QInputDialog> box =
        MakeInputBox(DialogOwner(), prompt, title, defaultText);
    const bool accepted = box->exec() == QDialog::Accepted;
    // Cancelling gives empty text, the same as accepting an empty entry.
    return accepted ? box->textValue() : QString();
}

QString QtPort::browseForFolder(const QString& title, const QString& startFolder) {
    // A cancel returns empty text, which stays empty through the separator conversion.
    return QDir::toNativeSeparators(
        QFileDialog::getExistingDirectory(DialogOwner(), CaptionOr(title), startFolder));
}

void QtPort::openFolder(const QString& folder) {
    // The folder path is turned into a file URL, which the desktop opens in its file manager.
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace tessaloom
