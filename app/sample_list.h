// The stored list of sample files: full paths joined by "|", scrambled character by character
// with a short key, stored under the settings key "Snapshot". Characters are handled by their
// Windows-1252 codes.
#pragma once

#include <QString>
#include <QStringList>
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

// The shipped sample files the stored list names, relative to the program's folder.
inline constexpr const char* kShippedSamples[] = {"Samples/sample1.wav", "Samples/sample2.wav"};

// The full paths (native separators) of the shipped samples that exist in `programFolder`.
QStringList ShippedSamplePaths(const QString& programFolder);

// Stores `paths` as the sample list under "Snapshot": joined by "|" and scrambled. Throws
// tessaloom::Failure when the store cannot be written.
void StoreSampleList(const QStringList& paths);

// What an installer does: when no sample list is stored yet, stores the list of the shipped
// samples found in `programFolder` (nothing when none is there). A list the user's store holds
// already, even an empty one, is left alone. Returns whether a list was stored; never throws.
bool StoreSampleListIfAbsent(const QString& programFolder);

}  // namespace tessaloom
