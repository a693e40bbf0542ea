// Tessaloom: the desktop program. Starts into the main window.
//
// One hidden option, for scripts/screenshots: `--show-batch` clicks "Mix Multiple WAV Files" once
// the main window is up, so the program comes up in the batch window.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/platform_port.h"
#include "app/sample_list.h"
#include "app/window_conventions.h"
#include "fs/process_signals.h"
#include "ui/common/qt_port.h"
#include "ui/main/form1.h"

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

}  // namespace

int main(int argc, char** argv) {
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
    // On a first start the batch window's sample list is stored, as an installer would.
    tessaloom::StoreSampleListIfAbsent(tessaloom::ApplicationFolder());
    tessaloom::QtPort port;
    tessaloom::InstallPortErrorPresenter(port);
    tessaloom::Form1 window(tessaloom::WindowServices{&port});
    window.show();
    if (QApplication::arguments().contains(QStringLiteral("--show-batch"))) {
        QTimer::singleShot(0, &window, [&window] { window.PushButton7_Click(); });
    }
    return application.exec();
}
