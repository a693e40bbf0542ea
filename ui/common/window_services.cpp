#include "ui/common/window_services.h"

#include <QDir>
#include <QFile>

namespace tessaloom {

QString WindowServices::beside(const QString& relative) const {
    return programFolder + QDir::separator() + QDir::toNativeSeparators(relative);
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromLocalPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace tessaloom
