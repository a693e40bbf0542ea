/*
 * Runs a command under strace, tracing only the sync and rename calls made by it and by all of its
 * threads and children, and parses the log into TracedCall records sorted by start. Run forks and
 * execs each helper with its output discarded. ReadLog parses the log line by line, joining calls
 * that strace split into an unfinished line and a resumed line of the same pid. ReadArguments
 * pulls out the quoted strings and the descriptor paths that -y adds. StraceProblem lets a test
 * check strace before relying on it.
 */
#include "syscall_trace.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "temp_folder.h"

namespace tessaloom::testing {

namespace {

// The syscall filter, passed to strace as "trace=...".
constexpr char kCalls[] = "fdatasync,fsync,syncfs,rename,renameat,renameat2";

// Runs `argv` with its output thrown away; its exit status, or -1 when it could not run.
int Run(const std::vector<std::string>& argv) {
    const pid_t child = fork();
    // In the child: execvp needs mutable char pointers, so the arguments are copied first.
    if (child == 0) {
        std::vector<char*> pointers;
        std::vector<std::string> copies = argv;
        for (std::string& arg : copies) {
            pointers.push_back(arg.data());
        }
        pointers.push_back(nullptr);
        // 126 marks output that could not be discarded, and 127 a program that could not be
        // executed.
        if (std::freopen("/dev/null", "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr) {
            _exit(126);
        }
        execvp(pointers[0], pointers.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return -1;
    }
    // A death by a signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The quoted strings and the descriptor paths ("5</tmp/x>") of an argument list, in order.
void ReadArguments(const std::string& text, TracedCall& call) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A '"' closes at the next '"', and a '<' closes at the next '>'; any other character
        // opens nothing.
        const char quote = text[at] == '"' ? '"' : text[at] == '<' ? '>' : 0;
        if (!quote) {
            continue;
        }
        std::string value;
        for (++at; at < text.size() && text[at] != quote; ++at) {
            // A backslash keeps the next character as it is, so "a\"b" reads as a"b.
            if (text[at] == '\\' && at + 1 < text.size()) {
                ++at;
            }
            value += text[at];
        }
        (quote == '"' ? call.strings : call.fdPaths).push_back(value);
    }
}

// "PID name(args) = result", also split in two: "PID name(args <unfinished ...>" and later
// "PID <... name resumed>rest) = result".
std::vector<TracedCall> ReadLog(const std::string& path) {
    std::vector<TracedCall> calls;
    std::map<std::string, std::pair<TracedCall, std::string>> unfinished;  // by pid
    std::ifstream log(path);
    std::size_t position = 0;
    for (std::string line; std::getline(log, line); ++position) {
        std::string pid;
        // A prefix is taken as the pid only when every character before the first space is a
        // digit.
        if (const auto space = line.find(' ');
            space != std::string::npos && line.find_first_not_of("0123456789") == space) {
            // The pid is padded to a column.
            pid = line.substr(0, space);
            line.erase(0, line.find_first_not_of(' ', space));
        }
        std::string text;
        TracedCall call;
        // The saved argument text is joined to what follows "resumed>" (8 characters), and the
        // call keeps the start position of its first line.
        if (line.starts_with("<... ")) {
            auto waiting = unfinished.find(pid);
            const auto resumed = line.find("resumed>");
            if (waiting == unfinished.end() || resumed == std::string::npos) {
                continue;
            }
            call = waiting->second.first;
            text = waiting->second.second + line.substr(resumed + 8);
            unfinished.erase(waiting);
        } else {
            const auto open = line.find('(');
            // Lines without '(' and the exit and signal lines ("+++", "---") are skipped.
            if (open == std::string::npos || line.starts_with("+++") || line.starts_with("---")) {
                continue;
            }
            call.thread = pid;
            call.name = line.substr(0, open);
            call.started = position;
            text = line.substr(open + 1);
            // Stashed by pid until its resumed line arrives.
            if (const auto cut = text.find(" <unfinished ...>"); cut != std::string::npos) {
                unfinished[pid] = {call, text.substr(0, cut)};
                continue;
            }
        }
        call.ended = position;
        // "args) = result", the result padded to a column after a resumed call.
        const auto equals = text.rfind(" = ");
        const auto close = equals == std::string::npos ? equals : text.rfind(')', equals);
        // Only spaces may stand between ')' and " = "; a line that fails this is dropped.
        if (close == std::string::npos || text.find_first_not_of(' ', close + 1) != equals + 1) {
            continue;
        }
        ReadArguments(text.substr(0, close), call);
        // strtoll stops at the first non-digit, so "-1 ENOENT (...)" gives -1.
        call.result = std::strtoll(text.c_str() + equals + 3, nullptr, 10);
        calls.push_back(std::move(call));
    }
    return calls;
}

}  // namespace

// renameat's second quoted string is still the destination, because -y shows descriptors in angle
// brackets and not in quotes.
std::string TracedCall::path() const {
    if (isRename()) {
        return strings.size() > 1 ? strings[1] : std::string();
    }
    return fdPaths.empty() ? std::string() : fdPaths[0];
}

std::string StraceProblem() {
    if (Run({"strace", "-V"}) != 0) {
        return "strace is not installed";
    }
    if (Run({"strace", "-f", "-qq", "-o", "/dev/null", "--", "true"}) != 0) {
        return "strace may not trace here (ptrace is not allowed)";
    }
    return {};
}

std::vector<TracedCall> TraceSyncsAndRenames(const std::vector<std::string>& command, int& status) {
    // The folder, and the log in it, are removed when this function returns, after ReadLog has
    // read them.
    const TempFolder logs;
    const std::string log = logs.file("calls.log");
    // LeakSanitizer cannot run under a tracer (it fails the program when strace holds it): the
    // sanitizer builds' leak check is off for the traced program, and only for it.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> argv = {
        "env",
        "ASAN_OPTIONS=" + std::string(sanitizer && *sanitizer ? std::string(sanitizer) + ":" : "") +
            "detect_leaks=0",
        "strace",
        "-f",
        "-qq",
        "-y",
        "-o",
        log,
        "-e",
        std::string("trace=") + kCalls,
        "--"};
    argv.insert(argv.end(), command.begin(), command.end());
    status = Run(argv);
    // Throws only when the run itself failed or no log was written; a nonzero exit of the command
    // is returned in status.
    if (status < 0 || !std::filesystem::exists(log)) {
        throw std::runtime_error("strace could not run " + command.at(0));
    }
    std::vector<TracedCall> calls = ReadLog(log);
    std::stable_sort(calls.begin(), calls.end(), [](const TracedCall& a, const TracedCall& b) {
        return a.started < b.started;
    });
    return calls;
}

}  // namespace tessaloom::testing
