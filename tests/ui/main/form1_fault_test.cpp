// The program starts whatever its settings file holds (garbage, nothing, or a folder under its
// name) and a mix through the main window still works: the boxes start empty, a store that
// cannot be written is reported, and "Start Mixing" writes the whole output and says "Done.".
//
// Each kind of settings file runs in a process of its own (see CMakeLists.txt), as a program
// start does. Dialogs and message boxes go through the scripted port; the settings store is the
// real one in the temporary XDG_CONFIG_HOME that main() sets up; the mix is the real engine.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "app/error_report.h"
#include "app/platform_port.h"
#include "app/settings.h"
#include "engine/merge_wave.h"
#include "scripted_port.h"
#include "ui/main/form1.h"
#include "ui/window_test_support.h"
#include "wav_fixture.h"

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

bool HasTemporaryFile(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".part") {
            return true;
        }
    }
    return false;
}

}  // namespace

class Form1FaultTest : public QObject {
    Q_OBJECT

  private slots:
    void startsWithDefaultsAndMixes_data() {
        QTest::addColumn<QString>("store");             // what lies at the store file's path
        QTest::addColumn<QList<int>>("reportedLines");  // Form_Load steps that report a failure
        QTest::newRow("garbage") << QStringLiteral("garbage") << QList<int>{};
        QTest::newRow("empty") << QStringLiteral("empty") << QList<int>{};
        // The store cannot be written: the start-up steps that empty the stored boxes say so.
        QTest::newRow("folder") << QStringLiteral("folder") << QList<int>{132, 134};
    }

    void startsWithDefaultsAndMixes() {
        QFETCH(QString, store);
        QFETCH(QList<int>, reportedLines);
        QByteArray garbage;
        for (int i = 0; i < 3000; ++i) {
            garbage.append(static_cast<char>((i * 97 + 13) % 256));
        }
        // Whatever an earlier row left at the store's path goes first.
        QDir(StoreFile()).removeRecursively();
        QFile::remove(StoreFile());
        if (store == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(StoreFile() + QStringLiteral("/inside")));
        } else {
            QFile file(StoreFile());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            if (store == QLatin1String("garbage")) {
                QCOMPARE(file.write(garbage), garbage.size());
            }
        }

        TempFolder files;
        TempFolder programFolder;
        const Bytes firstBytes = CanonicalWav(Ramp(30'000, 1), 2, 44100);
        const Bytes secondBytes = CanonicalWav(Ramp(9'000, 2), 2, 44100);
        const std::string first = files.write("first.wav", firstBytes);
        const std::string second = files.write("second.wav", secondBytes);
        const Bytes older(1234, 0x77);
        const std::string merged = files.write("merged.wav", older);
        const std::string reference = files.file("reference.wav");
        QVERIFY(MergeWave(first, second, reference).written);

        ScriptedPort port;
        {
            // Reports go to the port until the window is gone, also when a check below fails.
            const ReportsIntoPort reportsIntoPort(port);
            Form1 form(
                WindowServices{&port, tessaloom::MergeWave, Q(programFolder.path().string())});
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));

            // Started with empty boxes; told about a store it cannot write, and nothing else.
            QVERIFY(form.Text1->text().isEmpty());
            QVERIFY(form.Text2->text().isEmpty());
            QCOMPARE(int(port.messages.size()), int(reportedLines.size()));
            for (int i = 0; i < reportedLines.size(); ++i) {
                const RecordedMessage& report = port.messages[static_cast<std::size_t>(i)];
                QCOMPARE(report.caption, QStringLiteral("Application Error"));
                QVERIFY2(report.text.contains(StoreFile()), qPrintable(report.text));
                QVERIFY2(report.text.contains(
                             QStringLiteral("in Corvellan2021/08/31.Form1.Form_Load at line ") +
                             QString::number(reportedLines[i]) + QLatin1Char('\r')),
                         qPrintable(report.text));
            }
            port.messages.clear();

            form.Text1->setText(Q(first));
            form.Text2->setText(Q(second));
            port.saveAnswers.push_back(Q(merged));
            QTest::mouseClick(form.PushButton2, Qt::LeftButton);

            QCOMPARE(port.messageTexts(), QStringList{QStringLiteral("Done.")});
            QVERIFY(port.unexpected.isEmpty());
            QCOMPARE(form.ProgressBar1->value(), 0);  // reset after the mix
        }

        QVERIFY2(ReadAll(merged) == ReadAll(reference), "the output is not the complete mix");
        QVERIFY(ReadAll(first) == firstBytes);
        QVERIFY(ReadAll(second) == secondBytes);
        QVERIFY(!HasTemporaryFile(files.path()));
        if (store == QLatin1String("folder")) {
            // Nothing of what stood at the store's path was destroyed.
            QVERIFY(QFileInfo(StoreFile() + QStringLiteral("/inside")).isDir());
        } else {
            // The store works again: the boxes were stored as they changed.
            QCOMPARE(GetSetting(QStringLiteral("Text1")), Q(first));
            QCOMPARE(GetSetting(QStringLiteral("Text2")), Q(second));
        }
    }
};

int main(int argc, char** argv) {
    return tessaloom::testing::RunWindowTests<Form1FaultTest>(argc, argv);
}

#include "form1_fault_test.moc"
