#include "app/settings.h"

#include <QSettings>

#include "fs/failure.h"

namespace tessaloom {
namespace {

// A fresh view of the store each time, so that every read sees what is stored now. (Returned
// as a prvalue: QSettings cannot be copied or moved, but it need not be.)
QSettings OpenStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromLatin1(kSettingsApplication));
}

QString SectionKey(const QString& key) {
    return QString::fromLatin1(kSettingsSection) + QLatin1Char('/') + key;
}

}  // namespace

QString GetSetting(const QString& key, const QString& defaultValue) {
    QSettings store = OpenStore();
    // A store whose file is not in the store's format holds no value we can trust. (A store
    // that could not be written keeps reading what it holds.)
    if (store.status() == QSettings::FormatError) {
        return defaultValue;
    }
    return store.value(SectionKey(key), defaultValue).toString();
}

bool HasSetting(const QString& key) {
    QSettings store = OpenStore();
    return store.status() != QSettings::FormatError && store.contains(SectionKey(key));
}

void SaveSetting(const QString& key, const QString& value) {
    QSettings store = OpenStore();
    store.setValue(SectionKey(key), value);
    store.sync();
    // A format error while reading the old contents still writes the new value; only a store
    // that cannot be written at all is a failure.
    if (store.status() == QSettings::AccessError) {
        throw Failure(kPermissionDenied, DescriptionOf(kPermissionDenied) +
                                             ": cannot write the settings file '" +
                                             store.fileName().toStdString() + "'");
    }
}

QString SettingsLocation() {
    QSettings store = OpenStore();
    return store.fileName();
}

}  // namespace tessaloom
