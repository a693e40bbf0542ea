// The settings store of a test program: temporary home and configuration folders made before
// anything reads the store (Qt keeps the store's location from the first use), and the store file
// read and written directly, not through the program's own reader.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace tessaloom::testing {

// A temporary home folder holding a configuration folder "config"; HOME and XDG_CONFIG_HOME name
// them from the constructor on. Removed at the end.
class TemporaryHome {
  public:
    TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    bool isValid() const { return valid_; }
    QString errorString() const { return home_.errorString(); }

  private:
    QTemporaryDir home_;
    bool valid_ = false;
};

// The user's configuration folder: the temporary one TemporaryHome set up.
QString ConfigFolder();

// The store file the program keeps its settings in: the configuration folder and the
// application name.
QString StoreFile();

// The stored text of `key` (in the program's section of the store), read from the file directly.
std::optional<QString> Stored(const QString& key);

// The stored text, or a marker that no stored text equals when the key is absent.
QString StoredText(const QString& key);

// Stores `value` under `key` in the file directly.
void Store(const QString& key, const QString& value);

// Empties the store file.
void ClearStore();

}  // namespace tessaloom::testing
