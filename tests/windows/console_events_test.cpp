// Console control events stop a batch of the Windows tessaloom-mix.exe cleanly, as SIGINT and
// SIGTERM stop the Linux tool: Ctrl-C and Ctrl-Break while the batch runs give exit status
// 130, the message "interrupted", whole results only and no temporary ".part" file. Built for
// Windows only; run under Wine on a console of its own (Wine gives one to a program started on
// a terminal: tests/windows/on_a_terminal.sh).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/merge_wave.h"
#include "fs/path_helpers.h"
#include "wav_fixture.h"
#include "wine.h"

namespace tessaloom {
namespace {

namespace stdfs = std::filesystem;
using namespace tessaloom::testing;

std::string MixProgram() {
    const char* folder = std::getenv("TESSALOOM_BIN_DIR");
    return (stdfs::path(folder ? folder : ".") / "tessaloom-mix.exe").string();
}

std::vector<std::string> FilesBelow(const stdfs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = stdfs::recursive_directory_iterator(folder, error);
         !error && it != stdfs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error)) {
            names.push_back(it->path().filename().string());
        }
    }
    return names;
}

// Ctrl-C reaches this test program too (it shares the console): it is swallowed here. A handler
// rather than the "ignore Ctrl-C" flag, which the tool would inherit.
BOOL WINAPI SwallowEvent(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// The tool as a child process on this program's console, its stderr through a pipe.
struct Child {
    PROCESS_INFORMATION process{};
    HANDLE output = nullptr;
    bool started = false;

    explicit Child(const std::vector<std::string>& arguments) {
        std::wstring line;
        for (const std::string& argument : arguments) {
            line += L"\"" + ToPath(argument).wstring() + L"\" ";
        }
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&output, &write, &inherit, 0)) {
            return;
        }
        SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = write;
        startup.hStdError = write;
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process);
        CloseHandle(write);
    }
    ~Child() {
        if (started) {
            TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        if (output) {
            CloseHandle(output);
        }
    }
    // Everything the child wrote, and its exit status, once it has ended.
    std::string text;
    DWORD finish() {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            text.append(buffer, got);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        return status;
    }
};

// Runs a batch of 40 files of 2 MB, one at a time, and sends `event` once a first result is
// complete and another begun.
void StopABatchWith(DWORD event) {
    // Under Wine a program started without a terminal has no console, and cannot make one.
    if (GetConsoleWindow() == nullptr && !AllocConsole()) {
        DWORD mode = 0;
        if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
            GTEST_SKIP() << "no console to send control events through (AllocConsole failed "
                            "with error "
                         << GetLastError() << "); tests/windows/on_a_terminal.sh gives one";
        }
    }
    ASSERT_TRUE(SetConsoleCtrlHandler(SwallowEvent, TRUE));
    TempFolder folder;
    const std::string noise = folder.write("noise.wav", CanonicalWav(Ramp(1000, 9)));
    const stdfs::path set = folder.path() / "set";
    stdfs::create_directories(set);
    const Bytes big = CanonicalWav(Ramp(1'000'000, 3));  // 2 MB each
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i) {
        std::ofstream(set / ("f" + std::to_string(100 + i) + ".wav"), std::ios::binary)
            .write(reinterpret_cast<const char*>(big.data()),
                   static_cast<std::streamsize>(big.size()));
    }
    const std::string reference = folder.file("reference.wav");
    ASSERT_TRUE(MergeWave(noise, (set / "f100.wav").string(), reference).written);
    const Bytes expected = ReadAll(reference);

    const stdfs::path out = folder.path() / "out";
    Child child({MixProgram(), "-q", "--jobs", "1", "--with", noise, "--out-dir", out.string(),
                 set.string()});
    ASSERT_TRUE(child.started) << "cannot start " << MixProgram() << ": " << GetLastError();
    while (FilesBelow(out).size() < 2 &&
           WaitForSingleObject(child.process.hProcess, 1) == WAIT_TIMEOUT) {
    }
    // To every process of the console (group 0), this one included: Ctrl-C never goes to one
    // process group alone.
    if (!GenerateConsoleCtrlEvent(event, 0)) {
        const DWORD error = GetLastError();
        const std::string wine = WineVersion();
        if (!wine.empty()) {
            GTEST_SKIP() << "Wine " << wine << " does not send this console event "
                         << "(GenerateConsoleCtrlEvent fails with error " << error << ")";
        }
        FAIL() << "GenerateConsoleCtrlEvent failed with error " << error;
    }
    const DWORD status = child.finish();
    EXPECT_EQ(status, 130u) << child.text;
    EXPECT_NE(child.text.find("interrupted"), std::string::npos) << child.text;
    const std::vector<std::string> written = FilesBelow(out);
    EXPECT_GE(written.size(), 1u);
    EXPECT_LT(written.size(), static_cast<std::size_t>(kFiles)) << "the batch stopped";
    for (const std::string& name : written) {
        EXPECT_EQ(name.find(".part"), std::string::npos) << "temporary file left: " << name;
        EXPECT_TRUE(ReadAll((out / name).string()) == expected) << name << " is incomplete";
    }
}

TEST(ConsoleEvents, CtrlCStopsABatchCleanly) {
    StopABatchWith(CTRL_C_EVENT);
}

TEST(ConsoleEvents, CtrlBreakStopsABatchCleanly) {
    StopABatchWith(CTRL_BREAK_EVENT);
}

}  // namespace
}  // namespace tessaloom
