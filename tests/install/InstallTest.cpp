// The installed layout at work: everything lands where a desktop looks for it, the
// installed corvane downloads, and the installed window finds its language files, its
// libraries and the plug-in it copies, all under the prefix.
#include "platform/registry/Registry.h"
#include "tests/app/GetHarness.h"
#include "tests/support/EventLoop.h"
#include "tests/support/IsolatedHome.h"

#include <QDir>
#include <QFileInfo>
#include <csignal>

namespace {
class InstallTest : public GetTest {
protected:
    void SetUp() override
    {
        GetTest::SetUp();
        prefix = Path("prefix");
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(CORVANE_CMAKE_COMMAND, {"--install", CORVANE_BUILD_DIR, "--prefix", prefix});
        ASSERT_TRUE(install.waitForFinished(120000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
        program = prefix + "/bin/corvane";
    }
    QString prefix;
};

QString Readelf(const QString& file)
{
    QProcess readelf;
    readelf.start("readelf", {"-d", file});
    readelf.waitForFinished();
    return QString::fromLocal8Bit(readelf.readAllStandardOutput());
}
}

TEST_F(InstallTest, EverythingLandsWhereTheDesktopLooks)
{
    const QString lib = "lib/corvane/", share = "share/corvane/";
    QStringList expected = {"bin/corvane", lib + "corvane-gui", lib + "Webgrip.so", lib + "Nethelm.so",
        lib + "npcorvane.so", share + "Translations/Deutsch.cvt",
        share + "Translations/Francais.cvt", share + "mirrors.lst", share + "manual/index.html",
        "share/man/man1/corvane.1.gz", "share/applications/corvane.desktop",
        "share/metainfo/org.example.corvane.metainfo.xml", "share/icons/hicolor/scalable/apps/corvane.svg",
        "share/icons/hicolor/16x16/apps/corvane.png", "share/icons/hicolor/256x256/apps/corvane.png",
        "share/bash-completion/completions/corvane", "share/doc/corvane/copyright"};
    if (QFileInfo::exists(CORVANE_BIN_DIR "/corvane-native-host"))
        expected.append("bin/corvane-native-host");
    for (const QString& file : expected)
        EXPECT_TRUE(QFileInfo(prefix + "/" + file).isFile()) << file.toStdString();
    EXPECT_FALSE(QFileInfo::exists(prefix + "/bin/corvane-gui")) << "the window program is no command of its own";

    EXPECT_TRUE(Readelf(prefix + "/bin/corvane").contains("[$ORIGIN/../lib/corvane]"));
    EXPECT_TRUE(Readelf(prefix + "/" + lib + "corvane-gui").contains("[$ORIGIN]"));
}

// The installed corvane get copies the shipped files from share/corvane into the data
// folder and downloads; the libraries later start the program by the path it wrote.
TEST_F(InstallTest, InstalledGetDownloads)
{
    StartNginx();
    const QByteArray content = Serve("file.bin", 300 * 1024);
    const CorvaneResult result = Corvane({"get", "-q", "-d", Path("dl"), nginx.Url("file.bin")});
    ASSERT_EQ(result.status, 0) << result.out.toStdString() << result.err.toStdString();
    EXPECT_EQ(ReadWholeFile(Path("dl/file.bin")), content);
    EXPECT_EQ(ReadWholeFile(Home() + "/Translations/Deutsch.cvt"),
              ReadWholeFile(prefix + "/share/corvane/Translations/Deutsch.cvt"));
    EXPECT_TRUE(QFileInfo::exists(Home() + "/mirrors.lst"));
}

// corvane starts the window program from lib/corvane; at its start it registers the
// libraries beside it and copies the plug-in from there into the browser folder the
// hive names. SIGTERM ends it cleanly.
TEST_F(InstallTest, InstalledWindowStartsFromTheLibraryFolder)
{
    ASSERT_TRUE(IsolateDesktopFolders(Home()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        TRegistry reg(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Mozilla\\Mozilla 1.0\\Extensions", true)
                    && reg.WriteString("Plugins", Path("mozilla/plugins").toStdString()));
    }
    const QString libraries = prefix + "/lib/corvane/";
    const std::unique_ptr<QProcess> window = Start({});
    ASSERT_TRUE(ProcessEventsUntil([&] { return QFileInfo::exists(Path("mozilla/plugins/npcorvane.so")); }, 20000))
        << Finish(*window, 1000).err.toStdString();
    EXPECT_EQ(QFileInfo(QString("/proc/%1/exe").arg(window->processId())).symLinkTarget(), libraries + "corvane-gui");
    EXPECT_EQ(ReadWholeFile(Path("mozilla/plugins/npcorvane.so")), ReadWholeFile(libraries + "npcorvane.so"));
    EXPECT_TRUE(QFileInfo::exists(Home() + "/Translations/Deutsch.cvt"));
    // The helper object is registered from the library folder.
    TRegistry classes(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(classes.OpenKey("CLSID", false));
    bool fromLibraries = false;
    for (const std::string& clsid : classes.GetKeyNames()) {
        const auto server = TRegistry(HKEY_CLASSES_ROOT).ReadValueAt("CLSID\\" + clsid + "\\InprocServer32", "");
        if (server && server->AsString() == (libraries + "Webgrip.so").toStdString())
            fromLibraries = true;
    }
    EXPECT_TRUE(fromLibraries);

    // A second start is answered once the window's event loop runs (its interrupt
    // handling in place by then).
    const CorvaneResult second = Corvane({});
    EXPECT_EQ(second.status, 0) << second.err.toStdString();
    kill(pid_t(window->processId()), SIGTERM);
    const CorvaneResult ended = Finish(*window, 5000);
    EXPECT_EQ(ended.status, 0) << ended.err.toStdString();
}
