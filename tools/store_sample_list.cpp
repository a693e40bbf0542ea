// Stores the list of sample files that the batch window's "Load Sample/Example WAV Files" adds:
// the full paths of the shipped samples, joined by "|" and scrambled, under the settings key
// "Snapshot".
//
//   store_sample_list [PROGRAM_FOLDER]   the folder holding Samples/ (default: this tool's
//                                        folder's ../bin, then its own folder)
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <iterator>

#include "app/sample_list.h"
#include "app/settings.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (folder.isEmpty()) {
        const QDir own(QCoreApplication::applicationDirPath());
        folder = QFileInfo::exists(own.filePath(QStringLiteral("../bin/Samples")))
                     ? own.filePath(QStringLiteral("../bin"))
                     : own.path();
    }
    const QStringList paths = tessaloom::ShippedSamplePaths(folder);
    if (static_cast<std::size_t>(paths.size()) != std::size(tessaloom::kShippedSamples)) {
        std::fprintf(stderr, "store_sample_list: the samples are not all in %s\n",
                     qPrintable(folder));
        return 1;
    }
    try {
        tessaloom::StoreSampleList(paths);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "store_sample_list: %s\n", failure.what());
        return 1;
    }
    std::printf("Sample list stored in %s: %s\n", qPrintable(tessaloom::SettingsLocation()),
                qPrintable(paths.join(QStringLiteral(", "))));
    return 0;
}
