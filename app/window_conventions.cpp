/*
 * Derives the application title from the product name and keeps it in one function-local string,
 * which stays empty until SetApplicationTitle runs. It also finds the folder that holds the files
 * beside the program.
 */
#include "app/window_conventions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "fs/program_files.h"

namespace tessaloom {
namespace {

QString& StoredTitle() {
    static QString title;
    return title;
}

}  // namespace

QString MakeApplicationTitle(const QString& productName) {
    QString title = productName;
    // The first cut always happens. A name without a blank comes back whole, even when it is
    // longer than 40 characters.
    do {
        qsizetype lastBlank = title.lastIndexOf(QLatin1Char(' '));
        if (lastBlank < 0) {
            break;  // nothing left to cut: keep the name as it is
        }
        title.truncate(lastBlank);
    } while (title.size() > 40);
    return title;
}

void SetApplicationTitle() {
    StoredTitle() = MakeApplicationTitle(QString::fromUtf8(kProductName));
    QCoreApplication::setApplicationName(StoredTitle());
}

QString ApplicationTitle() {
    return StoredTitle();
}

QString ApplicationFolder() {
    // The folder reaches ProgramFilesFolder as 8-bit file-system bytes and is decoded back the
    // same way.
    const std::string programFolder =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    return QDir::toNativeSeparators(
        QFile::decodeName(QByteArray::fromStdString(ProgramFilesFolder(programFolder))));
}

}  // namespace tessaloom
