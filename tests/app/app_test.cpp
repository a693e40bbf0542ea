// Tests of the shared application services: the error report, the error trap and the settings
// store. The store tests use the real QSettings store in a temporary XDG_CONFIG_HOME that main()
// sets up before anything touches QSettings (Qt keeps the configuration folder per process).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "app/error_report.h"
#include "app/settings.h"
#include "fs/failure.h"
#include "ui/common/window_services.h"

// Lets GoogleTest print QStrings in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using namespace tessaloom;

// The temporary configuration folder that main() points XDG_CONFIG_HOME at.
QString g_configHome;

const QString kFormLoad = QStringLiteral("in Corvellan2021/08/31.Form1.Form_Load ");
const QString kStartMixing = QStringLiteral("in Corvellan2021/08/31.Form1.PushButton2_Click ");
const QString kFolderWalk =
    QStringLiteral("in VarnholtTitle2021/08/31.AddFolder.GetSubDirectories2016 ");
// Every report ends with this request followed directly by SupportEmail(), with no separator
// between the two.
const QString kScreenshotRequest = QStringLiteral("Please email screenshot of this message to ");

// One call to the presenter, kept as its three arguments: caption, text and style.
struct Report {
    QString caption;
    QString text;
    int style = 0;
};

// Installs a presenter that records every report instead of showing it, and puts the previous
// presenter back when it goes out of scope.
class RecordingPresenter {
  public:
    // SetErrorPresenter returns the presenter it replaces, so previous_ comes from the same call
    // that installs the recorder. The lambda captures this, so the object must stay where it was
    // built; that is why copying is deleted.
    RecordingPresenter()
        : previous_(
              SetErrorPresenter([this](const QString& caption, const QString& text, int style) {
                  reports.push_back({caption, text, style});
              })) {}
    // Putting the previous presenter back on destruction makes nested recorders unwind in reverse
    // order, which InstallingAPresenterReturnsThePreviousOne relies on.
    ~RecordingPresenter() { SetErrorPresenter(std::move(previous_)); }
    RecordingPresenter(const RecordingPresenter&) = delete;
    RecordingPresenter& operator=(const RecordingPresenter&) = delete;

    // Filled in call order and left public so each test can inspect the reports directly.
    std::vector<Report> reports;

  private:
    ErrorPresenter previous_;
};

// Puts back whatever presenter was installed when it was made.
class PresenterRestorer {
  public:
    // Takes the value SetErrorPresenter returned when the test installed its own presenter. The
    // test can then switch to the default presenter without leaving it installed for later tests.
    explicit PresenterRestorer(ErrorPresenter previous) : previous_(std::move(previous)) {}
    ~PresenterRestorer() { SetErrorPresenter(std::move(previous_)); }
    PresenterRestorer(const PresenterRestorer&) = delete;
    PresenterRestorer& operator=(const PresenterRestorer&) = delete;

  private:
    ErrorPresenter previous_;
};

// ---------------------------------------------------------------------------------------------
// The report's text

TEST(ErrorReportText, CombinesDescriptionLocationAndLineExactly) {
    // expectedBeforeRequest is the report text up to the screenshot request: the description, CR
    // LF, the location, "at line N", then CR CR.
    struct Case {
        const char* name;
        QString description;
        QString location;
        int line;
        QString expectedBeforeRequest;
    };
    // The cases cover a plain description, an empty one (the text then begins with CR LF) and a
    // non-ASCII one with a four-digit line.
    const Case cases[] = {
        {"failure in a later step", QStringLiteral("File not found"), kFormLoad, 106,
         QStringLiteral(
             "File not found\r\nin Corvellan2021/08/31.Form1.Form_Load at line 106\r\r")},
        {"empty description, first step", QString(), kStartMixing, 100,
         QStringLiteral("\r\nin Corvellan2021/08/31.Form1.PushButton2_Click at line 100\r\r")},
        {"non-ASCII description, four-digit step", QStringLiteral(u"Path not found 'D:\\Müsik\\ä'"),
         kFolderWalk, 1234,
         QStringLiteral(u"Path not found 'D:\\Müsik\\ä'\r\n"
                        u"in VarnholtTitle2021/08/31.AddFolder.GetSubDirectories2016 at line 1234"
                        u"\r\r")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In every case the screenshot request and the support address follow the two carriage
        // returns.
        EXPECT_EQ(ErrorReportText(c.description, c.location, c.line),
                  c.expectedBeforeRequest + kScreenshotRequest + SupportEmail());
    }
}

// Checks only the shape of the contact data: the address has exactly one '@', not at either end,
// and no space; the page is an http or https address.
TEST(ErrorReportText, SupportAddressAndContactPageAreUsable) {
    const QString email = SupportEmail();
    EXPECT_EQ(email.count(QLatin1Char('@')), 1) << email.toStdString();
    EXPECT_FALSE(email.startsWith(QLatin1Char('@')) || email.endsWith(QLatin1Char('@')));
    EXPECT_FALSE(email.contains(QLatin1Char(' '))) << email.toStdString();
    const QString page = ContactPage();
    EXPECT_TRUE(page.startsWith(QStringLiteral("https://")) ||
                page.startsWith(QStringLiteral("http://")))
        << page.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Showing a report

TEST(ShowErrorReport, HandsCaptionTextAndWarningStyleToThePresenter) {
    RecordingPresenter presenter;
    // ShowErrorReport takes the location and line first and the description last, the reverse of
    // ErrorReportText's order.
    ShowErrorReport(kFormLoad, 108, QStringLiteral("Disk full"));
    ASSERT_EQ(presenter.reports.size(), 1u);
    EXPECT_EQ(presenter.reports[0].caption, QStringLiteral("Application Error"));
    // Every report in these tests must carry style value 48.
    EXPECT_EQ(presenter.reports[0].style, 48);
    EXPECT_EQ(presenter.reports[0].text,
              ErrorReportText(QStringLiteral("Disk full"), kFormLoad, 108));
}

TEST(ShowErrorReport, InstallingAPresenterReturnsThePreviousOne) {
    // While inner exists it gets every report and outer gets none. Once inner is destroyed,
    // reports reach outer again.
    RecordingPresenter outer;
    {
        RecordingPresenter inner;
        ShowErrorReport(kFormLoad, 100, QStringLiteral("first"));
        EXPECT_EQ(inner.reports.size(), 1u);
        EXPECT_TRUE(outer.reports.empty());
    }
    // The inner recorder has put back the presenter that SetErrorPresenter handed it.
    ShowErrorReport(kFormLoad, 102, QStringLiteral("second"));
    ASSERT_EQ(outer.reports.size(), 1u);
    EXPECT_EQ(outer.reports[0].text, ErrorReportText(QStringLiteral("second"), kFormLoad, 102));
}

// Captures stderr with GoogleTest's internal capture and decodes it as local 8-bit text, so the
// default presenter is expected to write in that encoding.
TEST(ShowErrorReport, DefaultPresenterWritesReadableLinesToStderr) {
    PresenterRestorer restore(SetErrorPresenter({}));  // an empty presenter means the default
    testing::internal::CaptureStderr();
    ShowErrorReport(kFormLoad, 100, QStringLiteral(u"Überlauf"));
    const QString written = QString::fromLocal8Bit(testing::internal::GetCapturedStderr());

    EXPECT_TRUE(written.contains(QStringLiteral("Application Error"))) << written.toStdString();
    const QString expectedLines = QStringLiteral(u"Überlauf\n") + kFormLoad +
                                  QStringLiteral("at line 100\n\n") + kScreenshotRequest +
                                  SupportEmail();
    EXPECT_TRUE(written.contains(expectedLines)) << written.toStdString();
    // Bare carriage returns would make a terminal overprint the lines.
    EXPECT_FALSE(written.contains(QLatin1Char('\r')));
}

// ---------------------------------------------------------------------------------------------
// The error trap

struct UnknownThing {};  // thrown by a step: not an exception type at all

// Each step runs inside trap.step. A failing step must be reported and the rest of its code
// skipped, while later steps still run. The steps throw three kinds of value: a Failure, a
// std::runtime_error and a type that is not an exception, which gets a fixed generic description.
TEST(ErrorTrap, ReportsEachFailingStepAndRunsEveryRemainingStep) {
    struct Step {
        int line;
        std::function<void()> fail;  // empty: the step succeeds
        QString expectedDescription;
    };
    const std::vector<Step> steps = {
        {100, {}, {}},
        {102, [] { throw Failure(kFileNotFound, "File not found"); },
         QStringLiteral("File not found")},
        {104, {}, {}},
        {106,
         [] {
             // The exception text is UTF-8 bytes; the expected description beside it shows the
             // report must decode them as UTF-8.
             throw std::runtime_error(
                 "\xC3\x9C"
                 "berlauf");
         },
         QStringLiteral(u"Überlauf")},
        {108, [] { throw UnknownThing{}; },
         QStringLiteral("Application-defined or object-defined error")},
        {110, {}, {}},
        {113, [] { throw Failure(kPermissionDenied, ""); }, QString()},  // out of sequence
        {112, {}, {}},
    };

    // The recorder is made before the trap so it receives every report. The step lambda captures s
    // by reference, which relies on step running the callable before it returns.
    RecordingPresenter presenter;
    ErrorTrap trap(kFormLoad);
    std::vector<int> entered;
    std::vector<int> finished;
    for (const Step& s : steps) {
        trap.step(s.line, [&] {
            entered.push_back(s.line);
            if (s.fail) {
                s.fail();
            }
            finished.push_back(s.line);
        });
    }

    // The expectations are built from the same table: every line is entered, only the passing
    // lines finish, and the reports follow table order.
    std::vector<int> allLines;
    std::vector<int> passingLines;
    std::vector<QString> expectedReports;
    for (const Step& s : steps) {
        allLines.push_back(s.line);
        if (s.fail) {
            expectedReports.push_back(ErrorReportText(s.expectedDescription, kFormLoad, s.line));
        } else {
            passingLines.push_back(s.line);
        }
    }
    EXPECT_EQ(entered, allLines);
    EXPECT_EQ(finished, passingLines);
    // failures() counts the reported steps: 102, 106, 108 and 113, four in all.
    EXPECT_EQ(trap.failures(), static_cast<int>(expectedReports.size()));
    ASSERT_EQ(presenter.reports.size(), expectedReports.size());
    for (std::size_t i = 0; i < expectedReports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(presenter.reports[i].text, expectedReports[i]);
        EXPECT_EQ(presenter.reports[i].caption, QStringLiteral("Application Error"));
        EXPECT_EQ(presenter.reports[i].style, 48);
    }
}

TEST(ErrorTrap, FailureInsideAnUntrappedCalleeEndsItAndIsTheCallersStepFailure) {
    RecordingPresenter presenter;
    std::vector<std::string> log;
    auto untrappedCallee = [&] {
        log.push_back("callee starts");
        throw Failure(kPathNotFound, "Path not found");
        log.push_back("callee ends");  // never reached
    };

    ErrorTrap trap(kStartMixing);
    trap.step(100, [&] {
        untrappedCallee();
        log.push_back("rest of step 100");
    });
    trap.step(102, [&] { log.push_back("step 102"); });

    // Neither "callee ends" nor "rest of step 100" appears, because both come after the throw.
    EXPECT_EQ(log, (std::vector<std::string>{"callee starts", "step 102"}));
    ASSERT_EQ(presenter.reports.size(), 1u);
    EXPECT_EQ(presenter.reports[0].text,
              ErrorReportText(QStringLiteral("Path not found"), kStartMixing, 100));
}

TEST(ErrorTrap, CalleeWithItsOwnTrapReportsUnderItsOwnLocation) {
    RecordingPresenter presenter;
    bool calleeWentOn = false;
    auto trappedCallee = [&] {
        ErrorTrap inner(kFolderWalk);
        inner.step(104, [] { throw Failure(kPermissionDenied, "Permission denied"); });
        inner.step(106, [&] { calleeWentOn = true; });
    };

    ErrorTrap outer(kStartMixing);
    outer.step(100, trappedCallee);

    EXPECT_TRUE(calleeWentOn);
    EXPECT_EQ(outer.failures(), 0);
    ASSERT_EQ(presenter.reports.size(), 1u);
    EXPECT_EQ(presenter.reports[0].text,
              ErrorReportText(QStringLiteral("Permission denied"), kFolderWalk, 104));
}

// test() returns the condition's value. A condition that throws is reported and counted, and it
// then counts as true, so the guarded step still runs.
TEST(ErrorTrap, TestRunsTheGuardedBranchWhenTheConditionFails) {
    struct Case {
        const char* name;
        std::function<bool()> condition;
        bool expectedResult;
        QString expectedDescription;  // null: no report
    };
    const Case cases[] = {
        {"condition holds", [] { return true; }, true, QString()},
        {"condition does not hold", [] { return false; }, false, QString()},
        {"condition throws a Failure",
         []() -> bool { throw Failure(kBadFileName, "Bad file name or number"); }, true,
         QStringLiteral("Bad file name or number")},
        {"condition throws something else", []() -> bool { throw 7; }, true,
         QStringLiteral("Application-defined or object-defined error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPresenter presenter;
        ErrorTrap trap(kFormLoad);
        bool guardedStepRan = false;
        // The same line, 102, must appear in the report when the condition throws.
        const bool result = trap.test(102, c.condition);
        if (result) {
            trap.step(104, [&] { guardedStepRan = true; });
        }
        EXPECT_EQ(result, c.expectedResult);
        EXPECT_EQ(guardedStepRan, c.expectedResult);
        // A null QString marks "no report" in the table; every reported case has a non-empty
        // description.
        if (c.expectedDescription.isNull()) {
            EXPECT_TRUE(presenter.reports.empty());
            EXPECT_EQ(trap.failures(), 0);
        } else {
            ASSERT_EQ(presenter.reports.size(), 1u);
            EXPECT_EQ(presenter.reports[0].text,
                      ErrorReportText(c.expectedDescription, kFormLoad, 102));
            EXPECT_EQ(trap.failures(), 1);
        }
    }
}

// report() lets a caller that finds a failure without throwing show it with the same text, and
// counts it like a caught failure.
TEST(ErrorTrap, ReportCountsAFailureTheCallerFoundItself) {
    RecordingPresenter presenter;
    ErrorTrap trap(kFormLoad);
    trap.report(120, QStringLiteral("Invalid procedure call or argument"));
    EXPECT_EQ(trap.failures(), 1);
    ASSERT_EQ(presenter.reports.size(), 1u);
    EXPECT_EQ(
        presenter.reports[0].text,
        ErrorReportText(QStringLiteral("Invalid procedure call or argument"), kFormLoad, 120));
}

// ---------------------------------------------------------------------------------------------
// The mix engine's callbacks

TEST(ReportingMixEvents, ShowsEngineFailuresAsReportsOfMergeWave) {
    // Even with no callbacks given, failure is set. It reports each StepFailure under the fixed
    // MergeWave location, with the step's own line.
    RecordingPresenter presenter;
    const MixEvents events = ReportingMixEvents({}, {});
    ASSERT_TRUE(events.failure);
    // The description arrives as UTF-8 bytes and must reach the report decoded, as the expected
    // text shows. An empty description gives an empty one.
    events.failure(StepFailure{"Cannot read 'M\xC3\xBCsik.wav'", 118});
    events.failure(StepFailure{"", 124});

    ASSERT_EQ(presenter.reports.size(), 2u);
    const QString location = QStringLiteral("in Corvellan2021/08/31.modWave.MergeWave ");
    EXPECT_EQ(presenter.reports[0].text,
              ErrorReportText(QStringLiteral(u"Cannot read 'Müsik.wav'"), location, 118));
    EXPECT_EQ(presenter.reports[1].text, ErrorReportText(QString(), location, 124));
    EXPECT_EQ(presenter.reports[0].caption, QStringLiteral("Application Error"));
    EXPECT_EQ(presenter.reports[0].style, 48);
}

// The progress values pass through unchanged and in order. Messages arrive as UTF-8 byte strings
// and come out as QStrings.
TEST(ReportingMixEvents, PassesMessagesAndProgressOn) {
    std::vector<int> progress;
    std::vector<QString> messages;
    const MixEvents events = ReportingMixEvents([&](int percent) { progress.push_back(percent); },
                                                [&](const QString& m) { messages.push_back(m); });
    ASSERT_TRUE(events.progress);
    ASSERT_TRUE(events.message);
    events.progress(0);
    events.progress(57);
    events.progress(100);
    events.message("The file is not found.");
    events.message("\xC3\x84rger");

    EXPECT_EQ(progress, (std::vector<int>{0, 57, 100}));
    EXPECT_EQ(messages, (std::vector<QString>{QStringLiteral("The file is not found."),
                                              QStringLiteral(u"Ärger")}));
}

// Callbacks given in as empty stay empty, so callers must check progress and message before
// calling them.
TEST(ReportingMixEvents, LeavesMissingCallbacksEmpty) {
    const MixEvents events = ReportingMixEvents({}, {});
    EXPECT_FALSE(events.progress);
    EXPECT_FALSE(events.message);
}

// ---------------------------------------------------------------------------------------------
// The settings store

class SettingsStore : public testing::Test {
  protected:
    // Skipped on Windows, where the store is the registry and not a file.
    void SetUp() override {
#ifdef Q_OS_WIN
        GTEST_SKIP() << "the store is the user's registry on Windows; these tests need the "
                        "file store in a temporary XDG_CONFIG_HOME";
#endif
        // The path QSettings uses for organization Quillmere in user scope, inside the folder
        // main() set up.
        confPath_ = QDir(g_configHome).filePath(QStringLiteral("Quillmere.conf"));
        // Each test starts from an empty store, even when an earlier test left the path as a
        // folder or read-only.
        ResetStore();
    }
    void TearDown() override {
        // Resetting again afterwards keeps a spoiled store from reaching the next test.
        ResetStore();
    }

    // Leaves an empty store file, also dropping whatever a failed write left pending in Qt's
    // per-process cache of the file.
    void ResetStore() {
        // Makes the file writable again after the read-only test. If the path is a folder, it is
        // removed so QSettings can create the file again.
        QFile::setPermissions(confPath_, QFile::ReadOwner | QFile::WriteOwner);
        if (QFileInfo(confPath_).isDir()) {
            QDir(confPath_).removeRecursively();
        }
        // The same organization and scope as the application's store, so clear() also empties what
        // Qt holds for that file in this process.
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quillmere"));
        store.clear();
        store.sync();
        // ResetStore returns void, so a failing ASSERT here ends only this helper, not the test;
        // GoogleTest still records the failure.
        ASSERT_EQ(store.status(), QSettings::NoError);
    }

    // Reads the raw file to compare bytes. A failed open is recorded, and the test goes on with
    // whatever readAll returns.
    QByteArray StoreBytes() const {
        QFile file(confPath_);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << confPath_.toStdString();
        return file.readAll();
    }

    // Writes the file directly, bypassing QSettings, so a test can plant malformed content.
    void WriteStoreBytes(const QByteArray& bytes) const {
        QFile file(confPath_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Saving now must fail with kPermissionDenied and name the store file.
    void ExpectSaveDenied() const {
        // Any exception other than Failure escapes this catch and fails the test through
        // GoogleTest.
        try {
            SaveSetting(QStringLiteral("Text1"), QStringLiteral("/after.wav"));
            ADD_FAILURE() << "SaveSetting did not throw";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), kPermissionDenied);
            // The description must contain the store file's full path.
            EXPECT_NE(failure.description().find(confPath_.toStdString()), std::string::npos)
                << failure.description();
        }
    }

    // The store file's path, set in SetUp from g_configHome.
    QString confPath_;
};

TEST_F(SettingsStore, LivesInTheQuillmereFileOfTheUsersConfigFolder) {
    EXPECT_EQ(QFileInfo(SettingsLocation()).absoluteFilePath(),
              QFileInfo(confPath_).absoluteFilePath());
}

// Saves and reads back each key, then reopens the file as plain INI to check how the keys are laid
// out.
TEST_F(SettingsStore, EveryKeyRoundTripsUnderTheTessaloomSection) {
    struct Case {
        const char* key;
        const char* storedName;  // the key's name in the store file
        QString value;
    };
    // The values include an empty one, non-ASCII text and characters INI treats specially: '=',
    // ';', ',', '#', brackets, leading and trailing spaces, quotes and a newline. Each must come
    // back unchanged.
    const Case cases[] = {
        {setting_keys::kText1, "Text1", QStringLiteral("/home/ana/Music/first take.wav")},
        {setting_keys::kText2, "Text2", QString()},  // empty is a value, not an absent key
        {setting_keys::kForm2Text2, "Form2Text2", QStringLiteral(u"C:\\Users\\Åsa\\Desktop\\")},
        {setting_keys::kExtension, "Extension", QStringLiteral("wav")},
        {setting_keys::kLastFolder, "LastFolder", QStringLiteral("/srv/a=b;c,d #e [f]")},
        {setting_keys::kLastFolderDot, "LastFolderDot", QStringLiteral("  /tmp/spaced  ")},
        {setting_keys::kSnapshot, "Snapshot", QStringLiteral("@Invalid() \"quoted\"\nnext")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedName);
        SaveSetting(QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(GetSetting(QString::fromLatin1(c.key), QStringLiteral("absent")), c.value);
    }

    // Read back through a new object on the file itself: every value was written out, each under
    // its exact name in the one section, and no later save disturbed an earlier key.
    QSettings file(confPath_, QSettings::IniFormat);
    // Exactly one section, named with its space; the malformed fixtures below show it written as
    // "Tessaloom%20Software" in the raw file. No key lies outside the section.
    EXPECT_EQ(file.childGroups(), QStringList{QStringLiteral("Tessaloom Software")});
    EXPECT_TRUE(file.childKeys().isEmpty());
    file.beginGroup(QStringLiteral("Tessaloom Software"));
    // Seven keys: one per case, with none duplicated or left over.
    EXPECT_EQ(file.childKeys().size(), static_cast<qsizetype>(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedName);
        EXPECT_EQ(
            file.value(QString::fromLatin1(c.storedName), QStringLiteral("absent")).toString(),
            c.value);
        // Reading through GetSetting after the reopen checks that the application sees the same
        // values.
        EXPECT_EQ(GetSetting(QString::fromLatin1(c.key), QStringLiteral("absent")), c.value);
    }
}

// A second save replaces the value in place: the file has one "Text1=" entry and no trace of the
// first value.
TEST_F(SettingsStore, LaterSaveReplacesTheValue) {
    SaveSetting(QStringLiteral("Text1"), QStringLiteral("/first.wav"));
    SaveSetting(QStringLiteral("Text1"), QStringLiteral("/second.wav"));
    EXPECT_EQ(GetSetting(QStringLiteral("Text1")), QStringLiteral("/second.wav"));
    const QByteArray bytes = StoreBytes();
    EXPECT_EQ(bytes.count("Text1="), 1) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("/first.wav")) << bytes.toStdString();
}

// For an absent key, GetSetting returns the default and writes nothing; the byte comparison at the
// end would catch any write.
TEST_F(SettingsStore, ReadingAnAbsentKeyGivesTheDefaultAndLeavesTheStoreAlone) {
    SaveSetting(QStringLiteral("Text2"), QStringLiteral("/kept.wav"));
    const QByteArray before = StoreBytes();

    struct Case {
        const char* key;
        QString defaultValue;
    };
    const Case cases[] = {
        {setting_keys::kExtension, QStringLiteral("wav")},
        {setting_keys::kForm2Text2, QStringLiteral("/home/ana/Desktop/")},
        {setting_keys::kSnapshot, QStringLiteral("False")},
        {setting_keys::kLastFolder, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetSetting(QString::fromLatin1(c.key), c.defaultValue), c.defaultValue);
        // Checked through a fresh QSettings on the same store, with the section prefix in the key.
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quillmere"));
        EXPECT_FALSE(
            store.contains(QStringLiteral("Tessaloom Software/") + QString::fromLatin1(c.key)));
    }
    // With no default given, an absent key reads as empty.
    EXPECT_TRUE(GetSetting(QStringLiteral("LastFolderDot")).isEmpty());
    EXPECT_EQ(StoreBytes(), before);
}

// Replacing the file with a folder makes the write fail even for a process that ignores file
// permissions.
TEST_F(SettingsStore, SaveFailsWithPermissionDeniedWhenTheStoreNameIsAFolder) {
    SaveSetting(QStringLiteral("Text1"), QStringLiteral("/before.wav"));
    ASSERT_TRUE(QFile::remove(confPath_));
    ASSERT_TRUE(QDir().mkdir(confPath_));
    ExpectSaveDenied();
}

TEST_F(SettingsStore, SaveFailsWithPermissionDeniedWhenTheStoreFileIsReadOnly) {
    SaveSetting(QStringLiteral("Text1"), QStringLiteral("/before.wav"));
    ASSERT_TRUE(QFile::setPermissions(confPath_, QFile::ReadOwner | QFile::ReadGroup));
    QFile probe(confPath_);
    // Opening the file for append tests whether permissions apply to this process. If the open
    // succeeds, the save cannot be made to fail, so the test skips.
    if (probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
        GTEST_SKIP() << "this process may write read-only files (it runs as root), so a "
                        "read-only store file cannot make the save fail";
    }
    ExpectSaveDenied();
}

// Both unreadable stores must give the default. ResetStore after each case gives the next case a
// clean file.
TEST_F(SettingsStore, ReadGivesTheDefaultWhenTheStoreCannotBeRead) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"the store file's name is taken by a folder",
         [this] {
             QFile::remove(confPath_);
             // An ASSERT inside this lambda returns only from the lambda.
             ASSERT_TRUE(QDir().mkdir(confPath_));
         }},
        {"the store file is malformed",
         [this] { WriteStoreBytes("[Tessaloom%20Software]\nExtension=mp3\n[unclosed section\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        EXPECT_EQ(GetSetting(QStringLiteral("Extension"), QStringLiteral("wav")),
                  QStringLiteral("wav"));
        ResetStore();
    }
}

// Saving into a malformed file still succeeds, and the new value can be read both from the raw INI
// file and through GetSetting.
TEST_F(SettingsStore, SaveStillStoresTheValueIntoAMalformedFile) {
    WriteStoreBytes("[Tessaloom%20Software]\nText1=/old.wav\n[unclosed section\n");
    SaveSetting(QStringLiteral("Text2"), QStringLiteral("/new.wav"));
    QSettings file(confPath_, QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("Tessaloom Software/Text2")).toString(),
              QStringLiteral("/new.wav"));
    EXPECT_EQ(GetSetting(QStringLiteral("Text2")), QStringLiteral("/new.wav"));
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Before anything opens a QSettings: Qt reads XDG_CONFIG_HOME once per process.
    QTemporaryDir configHome;
    if (!configHome.isValid()) {
        std::fprintf(stderr, "cannot create a temporary configuration folder: %s\n",
                     qPrintable(configHome.errorString()));
        return 1;
    }
    // encodeName gives the path in the file system's encoding, as an environment variable needs.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    g_configHome = configHome.path();
    // InitGoogleTest has already removed its own flags from argc and argv, so QCoreApplication
    // sees only what is left.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
