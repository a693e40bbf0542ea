#include "ui/common/window_services.h"

#include <QDir>
#include <QFile>

namespace tessaloom {

QString WindowServices::beside(const QString& relative) const {
    return programFolder + QDir::separator() + QDir::toNativeSeparators(relative);
}

std::string PortFolderBrowser::chooseFolder(const std::string& title,
                                            const std::string& startFolder) {
    return LocalPath(port_.browseForFolder(FromLocalPath(title), FromLocalPath(startFolder)));
}

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString FromLocalPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace tessaloom
