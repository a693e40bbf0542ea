// The settings store when its file is spoiled: empty, binary garbage, or out of reach because
// the configuration folder is a file or cannot be written. Reading gives the defaults; saving
// either stores the value again or says that the store cannot be written, and destroys nothing.
// The store is the real QSettings file in a temporary XDG_CONFIG_HOME that main() sets up.
#include <gtest/gtest.h>

#include <unistd.h>
#include <string_view>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "app/settings.h"
#include "fs/failure.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using namespace tessaloom;

// The temporary configuration folder that main() points XDG_CONFIG_HOME at.
QString g_configHome;

QString StoreFile() {
    return QDir(g_configHome).filePath(QStringLiteral("Quillmere.conf"));
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray BinaryGarbage() {
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i) {
        bytes.append(static_cast<char>((i * 151 + 7) % 256));
    }
    bytes.append("\0\0[\xff\xfe=\n=\n[", 11);
    bytes.append(QByteArray(1 << 20, 'g'));  // a line of a megabyte without an end
    return bytes;
}

// Every key with a default that no spoiled store could produce by chance.
struct KeyDefault {
    const char* key;
    QString defaultValue;
};
const KeyDefault kKeys[] = {
    {setting_keys::kText1, QString()},
    {setting_keys::kText2, QStringLiteral("<no second file>")},
    {setting_keys::kForm2Text2, QStringLiteral("/home/ana/Desktop/")},
    {setting_keys::kExtension, QStringLiteral("wav")},
    {setting_keys::kLastFolder, QStringLiteral("<no folder>")},
    {setting_keys::kLastFolderDot, QString()},
    {setting_keys::kSnapshot, QStringLiteral("False")},
};

class SpoiledStore : public testing::Test {
  protected:
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }

    // An empty configuration folder, and nothing pending in Qt's per-process copy of the store.
    void Restore() {
        QFileInfo home(g_configHome);
        if (home.exists() && !home.isDir()) {
            QFile::remove(g_configHome);
        }
        QDir().mkpath(g_configHome);
        QFile::setPermissions(g_configHome, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (QFileInfo(StoreFile()).isDir()) {
            QDir(StoreFile()).removeRecursively();
        }
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quillmere"));
        store.clear();
        store.sync();
        QFile::remove(StoreFile());
    }

    static void ExpectEveryDefault() {
        for (const auto& k : kKeys) {
            SCOPED_TRACE(k.key);
            EXPECT_EQ(GetSetting(QString::fromLatin1(k.key), k.defaultValue), k.defaultValue);
        }
    }
};

TEST_F(SpoiledStore, UnreadableFileGivesDefaultsAndSavingStoresAgain) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"an empty file", QByteArray()},
        {"binary garbage", BinaryGarbage()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(StoreFile(), c.bytes));
        ExpectEveryDefault();
        SaveSetting(QStringLiteral("Text1"), QStringLiteral("/after/first.wav"));
        SaveSetting(QStringLiteral("Extension"), QStringLiteral("aiff"));
        EXPECT_EQ(GetSetting(QStringLiteral("Text1")), QStringLiteral("/after/first.wav"));
        EXPECT_EQ(GetSetting(QStringLiteral("Extension"), QStringLiteral("wav")),
                  QStringLiteral("aiff"));
        // The file now reads cleanly, through a reader of its own.
        QSettings file(StoreFile(), QSettings::IniFormat);
        EXPECT_EQ(file.status(), QSettings::NoError);
        EXPECT_EQ(file.value(QStringLiteral("Tessaloom Software/Text1")).toString(),
                  QStringLiteral("/after/first.wav"));
        Restore();
    }
}

// Saving must fail with kPermissionDenied and name the store file; reading gives defaults.
// A save that cannot be written is reported; keys never stored still read as their defaults,
// and a key stored before (`keptKey`, if any) still reads as what was stored.
void ExpectSaveDenied(const char* keptKey = nullptr, const QString& keptValue = {}) {
    try {
        SaveSetting(QStringLiteral("Text1"), QStringLiteral("/after.wav"));
        ADD_FAILURE() << "SaveSetting did not throw";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), kPermissionDenied);
        EXPECT_NE(failure.description().find(StoreFile().toStdString()), std::string::npos)
            << failure.description();
    }
    for (const auto& k : kKeys) {
        SCOPED_TRACE(k.key);
        if (std::string_view(k.key) == "Text1") {
            continue;  // the value that could not be saved
        }
        const QString expected =
            keptKey && std::string_view(k.key) == keptKey ? keptValue : k.defaultValue;
        EXPECT_EQ(GetSetting(QString::fromLatin1(k.key), k.defaultValue), expected);
    }
}

TEST_F(SpoiledStore, ConfigurationFolderThatIsAFileIsReportedAndKept) {
    // Out of reach even for root: the store's folder is a regular file.
    ASSERT_TRUE(QDir(g_configHome).removeRecursively());
    const QByteArray bytes("not a folder\n");
    ASSERT_TRUE(WriteBytes(g_configHome, bytes));
    ExpectSaveDenied();
    QFile file(g_configHome);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(SpoiledStore, ReadOnlyConfigurationFolderIsReportedAndKeepsTheStore) {
    SaveSetting(QStringLiteral("Text2"), QStringLiteral("/kept.wav"));
    QFile store(StoreFile());
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray before = store.readAll();
    store.close();
    ASSERT_TRUE(QFile::setPermissions(g_configHome, QFile::ReadOwner | QFile::ExeOwner));
    if (::access(g_configHome.toLocal8Bit().constData(), W_OK) == 0) {
        GTEST_SKIP() << "this process may write into read-only folders (it runs as root), so a "
                        "read-only configuration folder cannot make the save fail";
    }
    // The store file itself is writable, but nothing can be created beside it. What was stored
    // before still reads back.
    ExpectSaveDenied("Text2", QStringLiteral("/kept.wav"));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_EQ(store.readAll(), before);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Before anything opens a QSettings: Qt reads XDG_CONFIG_HOME once per process.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder: %s\n",
                     qPrintable(home.errorString()));
        return 1;
    }
    g_configHome = home.path() + QStringLiteral("/config");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(g_configHome));
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
