// Commands run from the end-to-end tests: the tessaloom-mix under test, text quoted for the
// shell, and a command line run through the shell with its output captured.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tessaloom::testing {

// The tessaloom-mix under test: TESSALOOM_BIN_DIR's, or the build's (TESSALOOM_DEFAULT_BIN_DIR,
// defined by the tests' targets that run it).
inline std::string MixBinary() {
    const char* folder = std::getenv("TESSALOOM_BIN_DIR");
    return std::string(folder ? folder : TESSALOOM_DEFAULT_BIN_DIR) + "/tessaloom-mix";
}

// `text` as one word of a shell command line: in single quotes, each quote in it as '\''.
inline std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

struct CommandRun {
    int status = -1;     // the exit status; -1 when the command did not exit (or did not start)
    std::string output;  // what it wrote on standard output (add 2>&1 for standard error too)
};

// Runs `command` with sh and waits for it.
inline CommandRun RunCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return run;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace tessaloom::testing
