// Path and file helpers every window uses: existence tests, the desktop folder and tidying of
// path text. The text functions take the separator as a parameter so that the Windows forms
// ("\") and the native forms ("/" on Linux) go through the same code.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessaloom {

// The platform's own path separator: '\\' on Windows, '/' elsewhere.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// Special-folder identifier of the user's desktop.
inline constexpr int kDesktopFolderId = 0;
// Size of the buffer that receives a special-folder path.
inline constexpr std::size_t kSpecialFolderBufferChars = 512;

// True when the path names a file (a regular file or a link to one) or a folder whose
// last-modified time the file system reports; a FIFO, socket or device is never found. A last
// component holding '*' or '?' is matched as a pattern against the folder's entries (only files
// match), as the runtime's date query does. Never throws.
// Text the system cannot take as a path: empty, or holding a NUL that would cut it short.
bool IsUnusablePath(std::string_view path);

bool FileExists(const std::string& path);

// The runtime's file search by pattern: true when at least one entry matches the last
// component ('*' and '?' as wildcards) that is a file (a regular file or a link to one: never a
// folder, FIFO, socket or device) and not hidden (a name starting with '.'). Never throws.
bool SearchFindsFile(const std::string& pattern);

// The file a window mixes for `pattern` once SearchFindsFile found it: the path itself where it
// names a file, or holds '*' or '?' (the platform then refuses it as a name, as the mix
// reports); otherwise the file of its folder whose name matches it but for case ("A16.WAV" for
// "a16.wav"), the one that sorts first where several do, as a system that compares names
// without regard to case opens it. The pattern itself where none matches. Never throws.
std::string SearchFoundFile(const std::string& pattern);

// True when the path names an existing folder. Never throws.
bool FolderExists(const std::string& path);

// The 512-character buffer as the shell fills it: the folder's path, one NUL, then spaces.
// Empty text when the folder cannot be found. Never throws.
std::string GetSpecialFolder(int folderId);

// The desktop folder followed by the separator where that folder exists; otherwise (a fresh
// account, a server) the home folder followed by the separator. Throws Failure 5 when the
// desktop cannot be looked up, or when neither folder exists.
std::string GetDesktopFolder(char separator = kSeparator);

// The text after the last separator: the whole path when there is none, empty text when the
// path ends with one.
std::string GetFileName(std::string_view path, char separator = kSeparator);

// The path without its trailing separators; a root keeps one ("/", and with '\\' a drive root
// such as "C:\\"). With '\\' a '/' counts as a separator too, as it does on Windows. Text
// without trailing separators comes back as it is.
std::string WithoutTrailingSeparators(std::string_view path, char separator = kSeparator);

// Collapses doubled separators in one left-to-right pass. A path that starts with separators
// keeps exactly two of them (a network path) on Windows; with '/' the leading run becomes one,
// as POSIX has no network-path prefix.
std::string RemoveDoubleBackslashes(std::string_view path, char separator = kSeparator);

// Paths are held as UTF-8 text; these turn them into the file system's paths and back (on
// Windows through char8_t, as a narrow string there would be read in the ANSI code page).
std::filesystem::path ToPath(const std::string& text);
std::string FromPath(const std::filesystem::path& path);

// The device a path names by its text alone under Windows' rules, or empty text: "\\.\" for
// a path in the device namespace ("\\.\PIPE\x", "//./COM1"), and for a last component
// whose name before its first dot (trailing spaces and a colon aside) is a reserved device name
// in any case (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$) that name in
// upper case: Windows opens the device for "C:\music\con.wav" too. A path starting with
// "\\?\" is taken as written, so it names a file. The rule is Windows' own; it is applied
// on Windows only, but answers on any system.
std::string WindowsDeviceName(std::string_view path);

}  // namespace tessaloom
