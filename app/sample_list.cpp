/*
 * Converts characters to and from Windows-1252 codes and scrambles or unscrambles text with a
 * cyclic key, wrapping codes within 1 to 255. StoreSampleListIfAbsent checks the store, collects
 * the shipped samples that exist, and then scrambles and saves their paths. DescrambleText is the
 * reading side of that list.
 */
#include "app/sample_list.h"

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/settings.h"
#include "fs/code_page.h"
#include "fs/path_helpers.h"

namespace tessaloom {

// The table lives with the file-system code's, which screens names with it; a UTF-16 unit that is
// half of a pair has no code there.
int Windows1252Code(QChar character) {
    return tessaloom::Windows1252Code(std::optional<char32_t>(character.unicode()));
}

QChar FromWindows1252(int code) {
    // The mask keeps any int within 0-255, so 256 gives the character of code 0.
    return QChar(static_cast<char16_t>(Windows1252Character(code & 0xFF)));
}

QString DescrambleText(const QString& stored, const QString& key,
                       const std::function<void()>& processEvents) {
    if (key.isEmpty()) {
        return stored;
    }
    QString result;
    result.reserve(stored.size());
    qsizetype keyPosition = 0;
    for (QChar character : stored) {
        if (processEvents) {
            processEvents();
        }
        const int code = Windows1252Code(character);
        const int keyCode = Windows1252Code(key.at(keyPosition));
        // The key restarts after its last character: with a three-character key, the positions run
        // 0, 1, 2, 0, 1, and so on.
        keyPosition = (keyPosition + 1) % key.size();
        int plain = code - keyCode;
        // This undoes the wrap in ScrambleText. Code 50 with key code 100 gives -50, and adding
        // 255 gives 205; scrambling 205 with 100 gives 305, and subtracting 255 gives 50 again.
        if (plain < 1) {
            plain += 255;
        }
        result.append(FromWindows1252(plain));
    }
    return result;
}

QString ScrambleText(const QString& plain, const QString& key) {
    if (key.isEmpty()) {
        return plain;
    }
    QString result;
    result.reserve(plain.size());
    qsizetype keyPosition = 0;
    for (QChar character : plain) {
        const int keyCode = Windows1252Code(key.at(keyPosition));
        keyPosition = (keyPosition + 1) % key.size();
        int code = Windows1252Code(character) + keyCode;
        if (code > 255) {
            code -= 255;
        }
        result.append(FromWindows1252(code));
    }
    return result;
}

QStringList ShippedSamplePaths(const QString& programFolder) {
    const QDir folder(QFileInfo(programFolder).absoluteFilePath());
    QStringList paths;
    for (const char* name : kShippedSamples) {
        const QString path =
            QDir::toNativeSeparators(QDir::cleanPath(folder.filePath(QString::fromLatin1(name))));
        // Only samples found on disk are listed, in the order of kShippedSamples, and FileExists
        // gets the path in the file system's 8-bit encoding.
        if (FileExists(QFile::encodeName(path).toStdString())) {
            paths << path;
        }
    }
    return paths;
}

void StoreSampleList(const QStringList& paths) {
    SaveSetting(QString::fromLatin1(setting_keys::kSnapshot),
                ScrambleText(paths.join(QLatin1Char('|')), QString::fromLatin1(kSampleListKey)));
}

bool StoreSampleListIfAbsent(const QString& programFolder) {
    try {
        // This is checked first, so a list already in the store is never replaced.
        if (HasSetting(QString::fromLatin1(setting_keys::kSnapshot))) {
            return false;
        }
        const QStringList paths = ShippedSamplePaths(programFolder);
        if (paths.isEmpty()) {
            return false;
        }
        StoreSampleList(paths);
        return true;
    } catch (...) {
        return false;  // a store that cannot be written: the command then lists nothing
    }
}

}  // namespace tessaloom
