#include "app/sample_list.h"

#include <array>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/settings.h"
#include "fs/path_helpers.h"

namespace tessaloom {
namespace {

// Codes 0x80-0x9F of Windows-1252; the five unassigned codes map to the same C1 code point, as
// Windows itself does.
constexpr std::array<char16_t, 32> kHighCodes = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

int Windows1252Code(QChar character) {
    const char16_t unit = character.unicode();
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        return unit;
    }
    for (std::size_t i = 0; i < kHighCodes.size(); ++i) {
        if (kHighCodes[i] == unit) {
            return static_cast<int>(0x80 + i);
        }
    }
    return '?';
}

QChar FromWindows1252(int code) {
    if (code >= 0x80 && code <= 0x9F) {
        return QChar(kHighCodes[static_cast<std::size_t>(code - 0x80)]);
    }
    return QChar(static_cast<char16_t>(code & 0xFF));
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
        keyPosition = (keyPosition + 1) % key.size();
        int plain = code - keyCode;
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
