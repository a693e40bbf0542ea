// The stored list of sample files: full paths joined by "|", scrambled character by character
// with a short key, stored under the settings key "Snapshot". Characters are handled by their
// Windows-1252 codes.
#pragma once

#include <QString>
#include <functional>

namespace tessaloom {

inline constexpr char kSampleListKey[] = "brindlex";

// The Windows-1252 code of a character; 63 ("?") for a character without one.
int Windows1252Code(QChar character);
// The character of a Windows-1252 code (0-255).
QChar FromWindows1252(int code);

// Unscrambles `stored`: each code minus the code of the key character in turn (the key is used
// cyclically), plus 255 when the difference is below 1. `processEvents` runs once per character.
// Any length is handled.
QString DescrambleText(const QString& stored, const QString& key,
                       const std::function<void()>& processEvents = {});

// The inverse: each code plus the key's code, minus 255 when the sum exceeds 255. Codes of the
// plain text must be 1 to 255.
QString ScrambleText(const QString& plain, const QString& key);

}  // namespace tessaloom
