/*
 * Implements the helpers windows share: paths of files beside the program, the "..." pick of one
 * WAV file through a CommonDialog, and the mix engine's reporting callbacks. It also converts path
 * text to and from UTF-8. PickWaveFileInto runs each dialog step under an ErrorTrap, and a chosen
 * name reaches the box only when the dialog's file name is non-empty afterwards.
 */
#include "ui/common/window_services.h"

#include <QDir>

#include "app/error_report.h"

namespace tessaloom {

QString WindowServices::beside(const QString& relative) const {
    // The separator joins `relative` to the program folder: "C:\p" and "Samples/sample1.wav" give
    // "C:\p\Samples\sample1.wav" on Windows. A `relative` that starts with "/" gives a doubled
    // separator.
    return programFolder + QDir::separator() + QDir::toNativeSeparators(relative);
}

void PickWaveFileInto(CommonDialog& dialog, QLineEdit* box, const QString& location) {
    ErrorTrap trap(location);
    // The name is cleared first, so the emptiness test after ShowOpen reflects this dialog and not
    // a name left from an earlier one.
    trap.step(100, [&] { dialog.FileName.clear(); });
    trap.step(102, [&] { dialog.DialogTitle = QStringLiteral("Select Wave File"); });
    trap.step(104, [&] { dialog.Filter = QString::fromLatin1(kWaveFileFilter); });
    trap.step(106, [&] { dialog.ShowOpen(); });
    if (trap.test(108, [&] { return !dialog.FileName.isEmpty(); })) {
        trap.step(110, [&] { box->setText(dialog.FileName); });
    }
}

MixEvents ReportingMixEvents(std::function<void(int)> progress,
                             std::function<void(const QString&)> message) {
    MixEvents events;
    // Each failure is reported under the MergeWave location with the engine's line and
    // description, the description read as UTF-8.
    events.failure = [](const StepFailure& failure) {
        ShowErrorReport(QString::fromUtf8(kMergeWaveLocation.data(),
                                          static_cast<qsizetype>(kMergeWaveLocation.size())),
                        failure.line, QString::fromUtf8(failure.description));
    };
    // An empty `message` leaves events.message unset rather than wrapping an empty function that
    // would throw when called.
    if (message) {
        events.message = [message = std::move(message)](std::string_view text) {
            message(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        };
    }
    events.progress = std::move(progress);
    return events;
}

// Not QFile::encodeName: that is the ANSI code page on Windows, where the file helpers below
// read UTF-8.
std::string LocalPath(const QString& path) {
    // toStdString gives UTF-8 on every platform.
    return path.toStdString();
}

QString FromLocalPath(const std::string& path) {
    return QString::fromStdString(path);
}

}  // namespace tessaloom
