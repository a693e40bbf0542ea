// Tessaloom: the desktop program. Starts into the main window.
//
//   tessaloom [FILE]   FILE goes into the first box (the desktop's "Open with Tessaloom")
//
// Two hidden options, for scripts/screenshots: `--show-batch` clicks "Mix Multiple WAV Files" once
// the main window is up, so the program comes up in the batch window; `--show-preview` opens the
// preview window on the sample pair beside the program.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/platform_port.h"
#include "fs/process_signals.h"
#include "ui/common/conventions.h"
#include "ui/common/qt_port.h"
#include "ui/main/form1.h"
#include "ui/preview/preview_window.h"

namespace {

// Qt aborts with a page about platform plugins when there is no display; say it in one line.
bool DisplayAvailable() {
#if defined(__linux__)
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) {
        return true;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
#else
    return true;
#endif
}

constexpr char kUsage[] =
    "Usage: tessaloom [FILE]\n"
    "Mixes (overlays) WAV files in a window: two files into one new file, or one file into\n"
    "every file of a list or a folder tree. FILE, when given, goes into the first box.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print this summary and exit\n"
    "  --version      Print the version and exit\n";

// What the command line asks for. It is read twice: before Qt starts, for --help and --version
// (which need no display), and once Qt has taken its own options (-platform, -style ...) out of
// the arguments, for the rest.
struct CommandLine {
    bool help = false;
    bool version = false;
    bool showBatch = false;
    bool showPreview = false;
    std::string file;
    std::string error;
};

CommandLine ReadCommandLine(int argc, char** argv) {
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!optionsEnded && std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded &&
                   (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0)) {
            line.help = true;
        } else if (!optionsEnded && std::strcmp(argument, "--version") == 0) {
            line.version = true;
        } else if (!optionsEnded && std::strcmp(argument, "--show-batch") == 0) {
            line.showBatch = true;
        } else if (!optionsEnded && std::strcmp(argument, "--show-preview") == 0) {
            line.showPreview = true;
        } else if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
            line.error = std::string("unknown option ") + argument;
        } else if (line.file.empty()) {
            line.file = argument;
        } else {
            line.error = "give at most one FILE";
        }
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine first = ReadCommandLine(argc, argv);
    if (first.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (first.version) {
        std::printf("tessaloom %s\n", TESSALOOM_VERSION);
        return 0;
    }
    if (!DisplayAvailable()) {
        std::fprintf(stderr,
                     "tessaloom: no display found (DISPLAY is not set); run it on a desktop, or "
                     "under xvfb-run, or mix from the command line with tessaloom-mix, which "
                     "needs no display.\n");
        return 1;
    }
    // A write past `ulimit -f` fails as a full disk does, with the mix's own report and no
    // temporary file left; SIGHUP ends the program as SIGTERM does.
    tessaloom::SetUpProcessSignals(nullptr);
    QApplication application(argc, argv);
    const CommandLine line = ReadCommandLine(argc, argv);
    if (!line.error.empty()) {
        std::fprintf(stderr, "tessaloom: %s (see --help)\n", line.error.c_str());
        return 2;
    }
    tessaloom::QtPort port;
    tessaloom::InstallPortErrorPresenter(port);
    tessaloom::Form1 window(tessaloom::WindowServices{&port});
    if (!line.file.empty()) {
        // An absolute path, so the box names the file whatever folder the mix starts from.
        window.Text1->setText(
            QFileInfo(QFile::decodeName(QByteArray::fromStdString(line.file))).absoluteFilePath());
    }
    window.show();
    if (line.showBatch) {
        QTimer::singleShot(0, &window, [&window] { window.PushButton7_Click(); });
    }
    if (line.showPreview) {
        QTimer::singleShot(0, &window, [&window] {
            tessaloom::ui::ShowPreview(
                &window, tessaloom::ApplicationFolder() + QStringLiteral("/Samples/sample1.wav"),
                tessaloom::ApplicationFolder() + QStringLiteral("/Samples/sample2.wav"));
        });
    }
    return application.exec();
}
