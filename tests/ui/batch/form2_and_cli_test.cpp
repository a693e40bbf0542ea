// The batch window and tessaloom-mix's batch mode run the same batch alike: the window driven
// through its real widgets (rows added through "Add WAV File(s)", answered by the scripted port;
// the real mix engine), the tool as the real binary on the same files. A file listed more than
// once for one result is mixed once by both, and both leave the same results.
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <map>
#include <string>

#include "app/error_report.h"
#include "engine/merge_wave.h"
#include "ui/batch/form2.h"
#include "window_test_support.h"

using namespace tessaloom;
using namespace tessaloom::testing;
namespace stdfs = std::filesystem;

namespace {

// Every file of a folder by name, with its bytes.
std::map<std::string, Bytes> FilesIn(const stdfs::path& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : stdfs::directory_iterator(folder)) {
        files[entry.path().filename().string()] = ReadAll(entry.path().string());
    }
    return files;
}

// What tessaloom-mix said and did.
struct ToolRun {
    int exitCode = -1;
    QString output;  // standard error and standard output together
};

ToolRun RunTool(const QStringList& arguments) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(TESSALOOM_MIX_BINARY), arguments);
    if (!tool.waitForFinished(-1) || tool.exitStatus() != QProcess::NormalExit) {
        return {-1, tool.errorString()};
    }
    return {tool.exitCode(), QString::fromUtf8(tool.readAll())};
}

}  // namespace

class Form2AndCliTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { ClearStore(); }
    void inputListedTwiceIsMixedOnceByBoth_data();
    void inputListedTwiceIsMixedOnceByBoth();
};

void Form2AndCliTest::inputListedTwiceIsMixedOnceByBoth_data() {
    QTest::addColumn<QStringList>("listed");  // paths below the test's folder
    QTest::addColumn<int>("files");           // how many different files that is
    QTest::newRow("one file listed twice") << QStringList{"in/a.wav", "in/b.wav", "in/a.wav"} << 2;
    QTest::newRow("one file in three spellings")
        << QStringList{"in/a.wav", "in/./a.wav", "other/../in/a.wav"} << 1;
    QTest::newRow("no file listed twice") << QStringList{"in/a.wav", "in/b.wav"} << 2;
}

void Form2AndCliTest::inputListedTwiceIsMixedOnceByBoth() {
    QFETCH(QStringList, listed);
    QFETCH(int, files);

    TempFolder folder;
    const auto path = [&](const QString& relative) {
        return QString::fromStdString((folder.path() / relative.toStdString()).string());
    };
    for (const char* name : {"in", "other", "window", "tool"}) {
        stdfs::create_directories(folder.path() / name);
    }
    folder.write("in/a.wav", CanonicalWav(Ramp(700, 1)));
    folder.write("in/b.wav", CanonicalWav(Ramp(300, 2)));
    const QString with =
        QString::fromStdString(folder.write("with.wav", CanonicalWav(Ramp(500, 3))));

    // The window, counting the mixes it asks for.
    ProgramFolder program;
    ScriptedPort port;
    ReportsIntoPort reports(port);
    int windowMixes = 0;
    MergeFunction mix = [&](const std::string& first, const std::string& second,
                            const std::string& merged, const MixEvents& events) {
        ++windowMixes;
        return MergeWave(first, second, merged, events);
    };
    QPointer<Form2> window = new Form2(WindowServices{&port, mix, program.path()}, nullptr);
    window->show();
    for (const QString& relative : listed) {
        port.openAnswers.push_back(path(relative));
        QTest::mouseClick(window->PushButton3, Qt::LeftButton);
    }
    QCOMPARE(window->ListView1->rowCount(), static_cast<int>(listed.size()));
    window->Text1->setText(with);
    window->Text2->setText(path(QStringLiteral("window")) + QLatin1Char('/'));
    QTest::mouseClick(window->PushButton7, Qt::LeftButton);
    delete window.data();

    // The tool, on the same listing.
    QStringList arguments = {QStringLiteral("--with"),    with,
                             QStringLiteral("--out-dir"), path(QStringLiteral("tool")),
                             QStringLiteral("--jobs"),    QStringLiteral("2")};
    for (const QString& relative : listed) {
        arguments << path(relative);
    }
    const ToolRun tool = RunTool(arguments);

    // Both mixed each file once, and both ended saying that all went well.
    QCOMPARE(Messages(port), QStringList{QStringLiteral("Done.")});
    QVERIFY(Reports(port).empty());
    QCOMPARE(tool.exitCode, 0);
    const QRegularExpressionMatch summary =
        QRegularExpression(QStringLiteral("tessaloom-mix: (\\d+) mixed, 0 failed"))
            .match(tool.output);
    QVERIFY2(summary.hasMatch(), qPrintable(tool.output));
    QCOMPARE(windowMixes, files);
    QCOMPARE(summary.captured(1).toInt(), files);
    // The same results, byte for byte, each the engine's mix of its file.
    const auto windowResults = FilesIn(folder.path() / "window");
    QCOMPARE(static_cast<int>(windowResults.size()), files);
    QVERIFY(windowResults == FilesIn(folder.path() / "tool"));
    for (const auto& [name, bytes] : windowResults) {
        const std::string reference = folder.file("reference.wav");
        QVERIFY(MergeWave(with.toStdString(), folder.file("in/" + name), reference).written);
        QVERIFY2(bytes == ReadAll(reference), name.c_str());
    }
}

int main(int argc, char** argv) {
    return tessaloom::testing::RunWindowTests<Form2AndCliTest>(argc, argv);
}

#include "form2_and_cli_test.moc"
