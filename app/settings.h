// The per-user settings store: named text values that the program remembers between runs.
//
// Every value lives under the application name "Quillmere" and the section "Tessaloom Software";
// only the key varies. On Linux the store is $XDG_CONFIG_HOME/Quillmere.conf (an INI file), on
// Windows the registry under HKEY_CURRENT_USER\Software\Quillmere. Nothing is cached here: every
// read and every write goes to the store.
#pragma once

#include <QString>

namespace tessaloom {

inline constexpr char kSettingsApplication[] = "Quillmere";
inline constexpr char kSettingsSection[] = "Tessaloom Software";

// Every key the program reads or writes.
namespace setting_keys {
inline constexpr char kText1[] = "Text1";                  // first input file of the main window
inline constexpr char kText2[] = "Text2";                  // second input file of the main window
inline constexpr char kForm2Text2[] = "Form2Text2";        // output folder of the batch window
inline constexpr char kExtension[] = "Extension";          // extension for adding a whole folder
inline constexpr char kLastFolder[] = "LastFolder";        // folder last added as a whole
inline constexpr char kLastFolderDot[] = "LastFolderDot";  // start of the output-folder browser
inline constexpr char kSnapshot[] = "Snapshot";            // scrambled list of the sample paths
// Where the preview window stood, in pixels: its left and top edge and its size, inside the frame.
inline constexpr char kPreviewLeft[] = "PreviewLeft";
inline constexpr char kPreviewTop[] = "PreviewTop";
inline constexpr char kPreviewWidth[] = "PreviewWidth";
inline constexpr char kPreviewHeight[] = "PreviewHeight";
}  // namespace setting_keys

// The stored text of `key`, or `defaultValue` when the key is absent or the store cannot be
// read. Reading never creates the key.
QString GetSetting(const QString& key, const QString& defaultValue = {});

// True when the store holds a value under `key` (a store that cannot be read holds none).
bool HasSetting(const QString& key);

// Stores `value` under `key` and writes the store out at once. Throws tessaloom::Failure
// (kPermissionDenied) when the store cannot be written.
void SaveSetting(const QString& key, const QString& value);

// Where the store lives: the settings file on Linux, the registry path on Windows.
QString SettingsLocation();

}  // namespace tessaloom
