#include "fs/path_helpers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "fs/failure.h"
#include "fs/wildcards.h"

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>
#endif

namespace tessaloom {

bool IsUnusablePath(std::string_view path) {
    return path.empty() || path.find('\0') != std::string_view::npos;
}

namespace {

namespace stdfs = std::filesystem;

// True when the file system reports the last-modified time of `path` (following links).
bool LastWriteTimeReadable(const stdfs::path& path) {
#ifdef _WIN32
    // The C runtime's stat, under std::filesystem, fails for a folder written with a trailing
    // separator ("C:\music\"); the system's own query takes it.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
#endif
    std::error_code error;
    [[maybe_unused]] const stdfs::file_time_type time = stdfs::last_write_time(path, error);
    return !error;
}

bool IsPathSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// What counts as a file: a regular file, or a link to one. A FIFO, a socket or a device is not
// a file a user means (opening a FIFO for reading blocks until a writer comes).
bool IsRegularFile(const stdfs::path& path) {
    std::error_code error;
    return stdfs::is_regular_file(path, error);
}

// A file as above, or a folder (whose last-modified time the runtime reports too).
bool IsFileOrFolder(const stdfs::path& path) {
    std::error_code error;
    const stdfs::file_status status = stdfs::status(path, error);
    return !error && (stdfs::is_regular_file(status) || stdfs::is_directory(status));
}

// An entry of `folder` whose name matches `pattern` that is a file (a regular file or a link to
// one; not a folder nor, with `skipHidden`, a hidden file) and whose last-modified time can be
// read: with `firstByName` the one whose name sorts first, else the first the folder lists.
// Nothing when there is none.
std::optional<stdfs::path> FileMatching(const stdfs::path& folder, std::string_view pattern,
                                        bool skipHidden, bool firstByName) {
    std::error_code error;
    stdfs::directory_iterator entries(folder, error);
    if (error) {
        return std::nullopt;
    }
    std::optional<stdfs::path> found;
    for (const stdfs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) {
            return firstByName ? found : std::nullopt;
        }
        const stdfs::directory_entry& entry = *entries;
        const std::string name = FromPath(entry.path().filename());
        if (!MatchesWildcards(name, pattern) || (skipHidden && name.starts_with('.'))) {
            continue;
        }
        if (!IsRegularFile(entry.path()) || !LastWriteTimeReadable(entry.path())) {
            continue;
        }
        if (!firstByName) {
            return entry.path();
        }
        if (!found || name < FromPath(found->filename())) {
            found = entry.path();
        }
    }
    return found;
}

bool AnyFileMatches(const stdfs::path& folder, std::string_view pattern, bool skipHidden = false) {
    return FileMatching(folder, pattern, skipHidden, false).has_value();
}

#ifndef _WIN32

std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// The home folder from $HOME, without a trailing '/' (so "/" gives empty text, ready for
// appending "/Desktop").
std::optional<std::string> HomeFolder() {
    const std::optional<std::string> home = EnvironmentValue("HOME");
    if (!home) {
        return std::nullopt;
    }
    const std::string folder = WithoutTrailingSeparators(*home, '/');
    return folder == "/" ? std::string() : folder;
}

// The user's configuration folder: $XDG_CONFIG_HOME when it holds an absolute path, otherwise
// ~/.config.
std::optional<std::string> ConfigFolder() {
    std::optional<std::string> configHome = EnvironmentValue("XDG_CONFIG_HOME");
    if (configHome && configHome->front() == '/') {
        return configHome;
    }
    std::optional<std::string> home = HomeFolder();
    if (!home) {
        return std::nullopt;
    }
    return *home + "/.config";
}

std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The value of one line of user-dirs.dirs, written for the shell: a double-quoted text in which a
// backslash escapes the next character, or a bare word. Returns the text the shell would see.
std::string UnquoteShellValue(std::string_view value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        return std::string(value);
    }
    value = value.substr(1, value.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        text += value[i];
    }
    return text;
}

// The desktop folder that user-dirs.dirs names (the line XDG_DESKTOP_DIR="$HOME/Desktop"; the
// last such line wins, as when the shell reads the file). The value must be absolute or start
// with $HOME; any other value is ignored.
std::optional<std::string> DesktopFromUserDirs() {
    const std::optional<std::string> configFolder = ConfigFolder();
    if (!configFolder) {
        return std::nullopt;
    }
    std::ifstream file(ToPath(*configFolder + "/user-dirs.dirs"));
    if (!file) {
        return std::nullopt;
    }
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
    std::optional<std::string> desktop;
    std::string line;
    while (std::getline(file, line)) {
        std::string_view text = TrimBlanks(line);
        if (!text.starts_with(kKey)) {
            continue;
        }
        std::string value = UnquoteShellValue(text.substr(kKey.size()));
        constexpr std::string_view kHomeVariable = "$HOME";
        if (value.starts_with(kHomeVariable) &&
            (value.size() == kHomeVariable.size() || value[kHomeVariable.size()] == '/')) {
            const std::optional<std::string> home = HomeFolder();
            if (!home) {
                continue;
            }
            value = *home + value.substr(kHomeVariable.size());
            if (value.empty()) {
                value.push_back('/');  // $HOME is the root folder
            }
        } else if (!value.starts_with('/')) {
            continue;
        }
        desktop = WithoutTrailingSeparators(value, '/');
    }
    return desktop;
}

// The desktop folder as the desktop environment defines it: the user-dirs.dirs entry, otherwise
// ~/Desktop.
std::optional<std::string> DesktopFolder() {
    if (std::optional<std::string> desktop = DesktopFromUserDirs()) {
        return desktop;
    }
    const std::optional<std::string> home = HomeFolder();
    if (!home) {
        return std::nullopt;
    }
    return *home + "/Desktop";
}

#endif

// The user's home folder: $HOME, or on Windows the user's profile folder. None when unknown.
std::optional<std::string> UserHomeFolder() {
#ifdef _WIN32
    LPITEMIDLIST idList = nullptr;
    if (SHGetSpecialFolderLocation(nullptr, CSIDL_PROFILE, &idList) != S_OK) {
        return std::nullopt;
    }
    wchar_t folder[MAX_PATH] = {};
    const bool found = SHGetPathFromIDListW(idList, folder);
    CoTaskMemFree(idList);
    if (!found || folder[0] == L'\0') {
        return std::nullopt;
    }
    return FromPath(stdfs::path(folder));
#else
    return EnvironmentValue("HOME");
#endif
}

// Lays a folder path out as the shell's 512-character buffer: the path, one NUL, then spaces.
// Empty text when the path and its NUL do not leave room for at least one space.
std::string SpecialFolderBuffer(const std::string& folder) {
    if (folder.find('\0') != std::string::npos || folder.size() + 1 >= kSpecialFolderBufferChars) {
        return {};
    }
    std::string buffer(kSpecialFolderBufferChars, ' ');
    buffer.replace(0, folder.size(), folder);
    buffer[folder.size()] = '\0';
    return buffer;
}

// The single left-to-right pass that replaces each pair of separators by one; what it produces
// is not scanned again, so three separators in a row become two.
std::string CollapseSeparatorPairs(std::string_view text, char separator) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        result += text[i];
        if (text[i] == separator && i + 1 < text.size() && text[i + 1] == separator) {
            ++i;
        }
    }
    return result;
}

}  // namespace

bool FileExists(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    try {
        std::size_t nameStart = path.size();
        while (nameStart > 0 && !IsPathSeparator(path[nameStart - 1])) {
            --nameStart;
        }
        const std::string_view name = std::string_view(path).substr(nameStart);
        if (name.find_first_of("*?") != std::string_view::npos) {
            const std::string folder =
                nameStart == 0 ? std::string(1, '.') : path.substr(0, nameStart);
            return AnyFileMatches(ToPath(folder), name);
        }
        const stdfs::path target = ToPath(path);
        return IsFileOrFolder(target) && LastWriteTimeReadable(target);
    } catch (...) {
        return false;  // an allocation failure must not reach the caller either
    }
}

bool SearchFindsFile(const std::string& pattern) {
    if (pattern.empty()) {
        return false;
    }
    try {
        std::size_t nameStart = pattern.size();
        while (nameStart > 0 && !IsPathSeparator(pattern[nameStart - 1])) {
            --nameStart;
        }
        const std::string_view name = std::string_view(pattern).substr(nameStart);
        std::string folder = pattern.substr(0, nameStart);
        return !name.empty() && AnyFileMatches(ToPath(folder.empty() ? "." : folder), name, true);
    } catch (...) {
        return false;
    }
}

std::string SearchFoundFile(const std::string& pattern) {
    try {
        std::size_t nameStart = pattern.size();
        while (nameStart > 0 && !IsPathSeparator(pattern[nameStart - 1])) {
            --nameStart;
        }
        const std::string_view name = std::string_view(pattern).substr(nameStart);
        if (name.empty() || name.find_first_of("*?") != std::string_view::npos ||
            IsRegularFile(ToPath(pattern))) {
            return pattern;
        }
        const std::string folder = pattern.substr(0, nameStart);
        if (const std::optional<stdfs::path> found =
                FileMatching(ToPath(folder.empty() ? "." : folder), name, true, true)) {
            return folder + FromPath(found->filename());
        }
        return pattern;
    } catch (...) {
        return pattern;
    }
}

bool FolderExists(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    try {
        std::error_code error;
        return stdfs::is_directory(ToPath(path), error);
    } catch (...) {
        return false;
    }
}

std::string GetSpecialFolder(int folderId) {
    try {
#ifdef _WIN32
        LPITEMIDLIST idList = nullptr;
        if (SHGetSpecialFolderLocation(nullptr, folderId, &idList) != S_OK) {
            return {};
        }
        wchar_t folder[MAX_PATH] = {};
        SHGetPathFromIDListW(idList, folder);  // on failure the path stays empty
        CoTaskMemFree(idList);
        return SpecialFolderBuffer(FromPath(stdfs::path(folder)));
#else
        if (folderId != kDesktopFolderId) {
            return {};
        }
        const std::optional<std::string> desktop = DesktopFolder();
        return desktop ? SpecialFolderBuffer(*desktop) : std::string();
#endif
    } catch (...) {
        return {};
    }
}

std::string GetDesktopFolder(char separator) {
    const std::string buffer = GetSpecialFolder(kDesktopFolderId);
    const std::size_t end = buffer.rfind('\0');
    if (end == std::string::npos) {
        throw Failure(kInvalidArgument, DescriptionOf(kInvalidArgument));
    }
    if (FolderExists(buffer.substr(0, end))) {
        return buffer.substr(0, end) + separator;
    }
    // Not every system makes the desktop folder (a fresh account, a server): the home folder
    // then, so that the folder given is one that exists.
    if (const std::optional<std::string> home = UserHomeFolder(); home && FolderExists(*home)) {
        const std::string folder = WithoutTrailingSeparators(*home, separator);
        return IsPathSeparator(folder.back()) ? folder : folder + separator;
    }
    throw Failure(kInvalidArgument, DescriptionOf(kInvalidArgument));
}

std::string GetFileName(std::string_view path, char separator) {
    const std::size_t last = path.rfind(separator);
    if (last == std::string_view::npos) {
        return std::string(path);
    }
    return std::string(path.substr(last + 1));
}

std::string WithoutTrailingSeparators(std::string_view path, char separator) {
    const auto isSeparator = [separator](char c) {
        return c == separator || (separator == '\\' && c == '/');
    };
    std::size_t end = path.size();
    while (end > 1 && isSeparator(path[end - 1])) {
        if (separator == '\\' && end == 3 && path[1] == ':') {
            break;  // a drive root keeps its separator
        }
        --end;
    }
    return std::string(path.substr(0, end));
}

std::string RemoveDoubleBackslashes(std::string_view path, char separator) {
    if (path.empty() || path.front() != separator) {
        return CollapseSeparatorPairs(path, separator);
    }
    std::size_t rest = 1;
    while (rest < path.size() && path[rest] == separator) {
        ++rest;
    }
    // A network path keeps its two leading backslashes; POSIX gives "//" no meaning of its own.
    const std::string prefix(separator == '\\' ? 2 : 1, separator);
    return prefix + CollapseSeparatorPairs(path.substr(rest), separator);
}

stdfs::path ToPath(const std::string& text) {
#ifdef _WIN32
    return stdfs::path(std::u8string(text.begin(), text.end()));
#else
    return stdfs::path(text);
#endif
}

std::string FromPath(const stdfs::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

std::string WindowsDeviceName(std::string_view path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 4 && separator(path[0]) && separator(path[1]) && separator(path[3])) {
        if (path[2] == '.') {
            return "\\\\.\\";
        }
        if (path[2] == '?') {
            return {};
        }
    }
    std::size_t start = path.size();
    while (start > 0 && !separator(path[start - 1]) && path[start - 1] != ':') {
        --start;
    }
    // "CON:" names CON as "CON" does.
    if (start == path.size() && start > 0 && path[start - 1] == ':') {
        const std::size_t end = start - 1;
        start = end;
        while (start > 0 && !separator(path[start - 1]) && path[start - 1] != ':') {
            --start;
        }
        path = path.substr(0, end);
    }
    std::string_view name = path.substr(start);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    std::string upper;
    for (const char c : name) {
        upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
        upper == "CONOUT$") {
        return upper;
    }
    // COM1 to COM9 and LPT1 to LPT9; Windows counts the superscript digits 1, 2 and 3 too.
    if (upper.starts_with("COM") || upper.starts_with("LPT")) {
        const std::string_view number = std::string_view(upper).substr(3);
        if ((number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
            number == "\xC2\xB2" || number == "\xC2\xB3") {
            return upper;
        }
    }
    return {};
}

}  // namespace tessaloom
