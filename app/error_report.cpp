#include "app/error_report.h"

#include <cstdio>
#include <mutex>

namespace tessaloom {
namespace {

// Writes the report to stderr. The report's bare carriage returns would make a terminal print
// the last sentence over the line before, so every line break becomes a plain newline here.
void PresentOnStderr(const QString& caption, const QString& text, int /*style*/) {
    QString readable = text;
    readable.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    readable.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stderr, "%s:\n%s\n", caption.toLocal8Bit().constData(),
                 readable.toLocal8Bit().constData());
    std::fflush(stderr);
}

std::mutex presenterMutex;
ErrorPresenter currentPresenter = PresentOnStderr;

ErrorPresenter CurrentPresenter() {
    std::lock_guard lock(presenterMutex);
    return currentPresenter;
}

}  // namespace

QString SupportEmail() {
    return QString::fromUtf8(TESSALOOM_SUPPORT_EMAIL);
}

QString ContactPage() {
    return QString::fromUtf8(TESSALOOM_CONTACT_PAGE);
}

QString ErrorReportText(const QString& description, const QString& location, int line) {
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
           QString::number(line) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") + SupportEmail();
}

ErrorPresenter SetErrorPresenter(ErrorPresenter presenter) {
    if (!presenter) {
        presenter = PresentOnStderr;
    }
    std::lock_guard lock(presenterMutex);
    return std::exchange(currentPresenter, std::move(presenter));
}

void ShowErrorReport(const QString& location, int line, const QString& description) {
    // Called outside the lock: a presenter runs a modal message box, which may itself report.
    const ErrorPresenter presenter = CurrentPresenter();
    presenter(QString::fromLatin1(kErrorReportCaption),
              ErrorReportText(description, location, line), kErrorReportStyle);
}

void ErrorTrap::report(int line, const QString& description) {
    ++failures_;
    ShowErrorReport(location_, line, description);
}

}  // namespace tessaloom
