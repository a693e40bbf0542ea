/*
 * Points HOME and XDG_CONFIG_HOME at a fresh temporary folder, then reads and writes the program's
 * INI store file there directly with QSettings. The store's path is built from XDG_CONFIG_HOME at
 * each call, so these helpers reach the temporary store only once a TemporaryHome is valid. Each
 * helper opens its own QSettings on the file and works in kSection, and writes sync at once.
 */
#include "settings_store.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace tessaloom::testing {

namespace {

// The section the program keeps its keys in.
const QString kSection = QStringLiteral("Tessaloom Software");

}  // namespace

TemporaryHome::TemporaryHome() {
    // When the config folder cannot be made, the home stays invalid and the environment is left
    // untouched.
    if (!home_.isValid() || !QDir(home_.path()).mkpath(QStringLiteral("config"))) {
        return;
    }
    qputenv("HOME", QFile::encodeName(home_.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.path() + QStringLiteral("/config")));
    valid_ = true;
}

QString ConfigFolder() {
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}

QString StoreFile() {
    return ConfigFolder() + QStringLiteral("/Quillmere.conf");
}

std::optional<QString> Stored(const QString& key) {
    QSettings store(StoreFile(), QSettings::IniFormat);
    store.beginGroup(kSection);
    if (!store.contains(key)) {
        return std::nullopt;
    }
    return store.value(key).toString();
}

QString StoredText(const QString& key) {
    // An absent key gives the marker text, which no stored value is expected to equal.
    return Stored(key).value_or(QStringLiteral("<not stored>"));
}

void Store(const QString& key, const QString& value) {
    QSettings store(StoreFile(), QSettings::IniFormat);
    store.beginGroup(kSection);
    store.setValue(key, value);
    store.sync();
}

void ClearStore() {
    QSettings store(StoreFile(), QSettings::IniFormat);
    // clear removes every key in the file, not only those of kSection.
    store.clear();
    store.sync();
}

}  // namespace tessaloom::testing
