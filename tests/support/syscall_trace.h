// The system calls a program makes, read with strace: which files it syncs and renames, and in
// what order. Linux only; a test skips when strace is missing or may not trace.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessaloom::testing {

// One traced call, as strace wrote it with -y (descriptors followed by the path they name).
struct TracedCall {
    std::string thread;                // the thread (or process) that made it
    std::string name;                  // "fdatasync", "rename", "renameat2" ...
    std::vector<std::string> strings;  // its quoted arguments, in order ("rename": from, to)
    std::vector<std::string> fdPaths;  // the paths of its descriptor arguments, in order
    long long result = 0;
    // Where in the log the call started and where it returned: across threads, a call that
    // returned before another started came first.
    std::size_t started = 0;
    std::size_t ended = 0;

    bool isSync() const { return name == "fdatasync" || name == "fsync" || name == "syncfs"; }
    bool isRename() const { return name.starts_with("rename"); }
    // A sync: the path it synced; a rename: where it renamed to.
    std::string path() const;
    // A rename: what it renamed.
    std::string from() const { return strings.empty() ? std::string() : strings[0]; }
};

// The calls to syncs and renames made by `command` (a program and its arguments) and by every
// thread and child of it, in the order they started. `status` receives its exit status.
// Throws std::runtime_error when strace cannot run it.
std::vector<TracedCall> TraceSyncsAndRenames(const std::vector<std::string>& command, int& status);

// Why strace cannot trace here (not installed, or tracing is not allowed); empty when it can.
std::string StraceProblem();

}  // namespace tessaloom::testing
