// The common error report and the error trap that every guarded procedure runs under.
//
// A guarded procedure numbers its steps (100, 102, ...) and runs each through one ErrorTrap.
// When a step fails, the trap shows the report (the failure's description, the procedure's
// location text and the step number) and the procedure goes on with its next step: nothing is
// rolled back and the trap stays armed for the rest of the run.
//
//     ErrorTrap trap("in Corvellan2021/08/31.Form1.Form_Load ");
//     trap.step(100, [&] { ... });
//     if (trap.test(102, [&] { return ...; })) {
//         trap.step(104, [&] { ... });
//     }
#pragma once

#include <exception>
#include <functional>
#include <utility>

#include <QString>

#include "fs/failure.h"

namespace tessaloom {

inline constexpr char kErrorReportCaption[] = "Application Error";
// Message-box style of the report: a single OK button and the warning icon.
inline constexpr int kErrorReportStyle = 48;

// The address the report asks the user to write to, and the contact page that Help opens.
QString SupportEmail();
QString ContactPage();

// The report's text: description, CR LF, location (which ends with a blank), "at line ", the
// step number, CR CR, and the request to e-mail a screenshot to the support address.
QString ErrorReportText(const QString& description, const QString& location, int line);

// Shows a report to the user and returns when the user has closed it. The windows install one
// that shows a modal message box; until then reports go to stderr.
using ErrorPresenter = std::function<void(const QString& caption, const QString& text, int style)>;

// Installs `presenter` (an empty one restores the stderr presenter) and returns the previous one,
// so that a caller can put it back.
ErrorPresenter SetErrorPresenter(ErrorPresenter presenter);

// Builds the report for a failure in step `line` of the procedure at `location` and hands it to
// the current presenter with the caption "Application Error" and style 48.
void ShowErrorReport(const QString& location, int line, const QString& description);

class ErrorTrap {
  public:
    explicit ErrorTrap(QString location) : location_(std::move(location)) {}

    // Runs step `line`. A failure in it is reported, and the caller goes on with its next step.
    template <typename F>
    void step(int line, F&& fn) {
        try {
            std::forward<F>(fn)();
        } catch (...) {
            report(line, QString::fromUtf8(CurrentFailureDescription()));
        }
    }

    // Evaluates the condition of step `line`. When the evaluation fails, the failure is reported
    // and the answer is true: the step after a failed test is the first one it guards.
    template <typename F>
    bool test(int line, F&& predicate) {
        try {
            return static_cast<bool>(std::forward<F>(predicate)());
        } catch (...) {
            report(line, QString::fromUtf8(CurrentFailureDescription()));
            return true;
        }
    }

    // Reports a failure of step `line` that the caller detected itself.
    void report(int line, const QString& description);

    const QString& location() const { return location_; }
    // Failures reported so far by this trap.
    int failures() const { return failures_; }

  private:
    QString location_;
    int failures_ = 0;
};

}  // namespace tessaloom
