#include "ui/common/qt_port.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

#include "app/window_conventions.h"

namespace tessaloom {
namespace {

QWidget* Owner() { return QApplication::activeWindow(); }

QString CaptionOr(const QString& caption) {
    return caption.isEmpty() ? ApplicationTitle() : caption;
}

QString StartFolderOf(const QString& fileName) {
    if (fileName.isEmpty()) {
        return {};
    }
    QFileInfo info(fileName);
    return info.isDir() ? fileName : info.absolutePath();
}

}  // namespace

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
            description.truncate(description.lastIndexOf(QLatin1Char('(')));
            description = description.trimmed();
        }
        filters << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    return filters.join(QStringLiteral(";;"));
}

int QtPort::messageBox(const QString& text, int style, const QString& caption) {
    QMessageBox box(Owner());
    box.setWindowTitle(CaptionOr(caption));
    box.setText(text);
    if (style == kYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setIcon(style == kOkExclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    int button = box.exec();
    if (style == kYesNo) {
        return button == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
    }
    return kAnswerOk;
}

QString QtPort::showOpen(const FileDialogRequest& request) {
    const QString title = CaptionOr(request.title);
    const QString filter = QtFileFilter(request.filter);
    const QString start = StartFolderOf(request.fileName);
    if (!(request.flags & kFlagAllowMultiSelect)) {
        return QDir::toNativeSeparators(QFileDialog::getOpenFileName(Owner(), title, start, filter));
    }
    const QStringList chosen = QFileDialog::getOpenFileNames(Owner(), title, start, filter);
    if (chosen.size() <= 1) {
        return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen.front());
    }
    // Several files: the folder, then each name, NUL-separated.
    QString answer = QDir::toNativeSeparators(QFileInfo(chosen.front()).absolutePath());
    for (const QString& path : chosen) {
        answer += QChar(u'\0') + QFileInfo(path).fileName();
    }
    return answer;
}

QString QtPort::showSave(const FileDialogRequest& request) {
    return QDir::toNativeSeparators(QFileDialog::getSaveFileName(
        Owner(), CaptionOr(request.title), request.fileName, QtFileFilter(request.filter)));
}

QString QtPort::inputBox(const QString& prompt, const QString& title, const QString& defaultText) {
    bool accepted = false;
    QString text = QInputDialog::getText(Owner(), CaptionOr(title), prompt, QLineEdit::Normal,
                                         defaultText, &accepted);
    return accepted ? text : QString();
}

QString QtPort::browseForFolder(const QString& title, const QString& startFolder) {
    return QDir::toNativeSeparators(
        QFileDialog::getExistingDirectory(Owner(), CaptionOr(title), startFolder));
}

void QtPort::openFolder(const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace tessaloom
