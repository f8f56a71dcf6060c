// How `corvane` starts the window: which command lines do, the single-instance check
// before the display check, and the windowed program's life as a process.
#include "app/GuiStart.h"
#include "platform/registry/Registry.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "tests/app/GetHarness.h"
#include "tests/support/EventLoop.h"
#include "tests/support/IsolatedHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {
// The environment of a machine without any display.
class NoDisplay {
public:
    NoDisplay()
    {
        for (const char* name : Names) {
            saved.append(qgetenv(name));
            qunsetenv(name);
        }
    }
    ~NoDisplay()
    {
        for (int i = 0; i < int(std::size(Names)); ++i) {
            if (!saved[i].isEmpty())
                qputenv(Names[i], saved[i]);
        }
    }

private:
    static constexpr const char* Names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    QList<QByteArray> saved;
};

bool MapsLibrary(qint64 pid, const QByteArray& name)
{
    return ReadWholeFile(QStringLiteral("/proc/%1/maps").arg(pid)).contains(name);
}

// The statuses of the record files in the partial-downloads folder.
QStringList StoredStatuses()
{
    QStringList statuses;
    const QString folder = Read(Setting::PartialDownloadsDirectory);
    for (const QString& name : QDir(folder).entryList({"*.dat"}, QDir::Files))
        statuses.append(TLocalDownloadinfo(nullptr, folder + "/" + name.chopped(4)).Status());
    return statuses;
}

qint64 PartBytes()
{
    qint64 bytes = 0;
    for (const QFileInfo& part : QDir(Read(Setting::PartialDownloadsDirectory)).entryInfoList({"*.0"}, QDir::Files))
        bytes += part.size();
    return bytes;
}

QString SocketPath(const QString& home)
{
    return home + "/instance.socket";
}
}

TEST(WindowStart, WhichCommandLinesOpenTheWindow)
{
    const struct {
        QStringList arguments;
        std::optional<QString> handed;
    } cases[] = {
        {{}, QString()},
        {{"http://a.example/f.zip"}, QString("http://a.example/f.zip")},
        {{"ftp://a.example/f.zip", "extra"}, QString("ftp://a.example/f.zip")},
        {{"--", "-http://odd"}, QString("-http://odd")},
        {{"--", "mailto:x@y.z"}, QString("mailto:x@y.z")},
        {{"--"}, QString()},
        {{"-http://odd"}, std::nullopt},
        {{"get", "http://a.example/f.zip"}, std::nullopt},
        {{"--version"}, std::nullopt},
        {{"lsit"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(WindowStartArgument(c.arguments), c.handed);
    }
}

// "/uninstall" with no instance running takes the browser integration out of the
// browser folders the hive names (here in the test's home) and ends; no display is
// needed for it.
TEST_F(GetTest, UninstallTakesTheIntegrationOutWithoutAWindow)
{
    ASSERT_TRUE(IsolateDesktopFolders(Home()));
    ASSERT_TRUE(QDir().mkpath(Path("mozilla/plugins")));
    ASSERT_TRUE(WriteWholeFile(Path("mozilla/plugins/npcorvane.so"), "plug-in"));
    {
        TRegistry reg(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Mozilla\\Mozilla 1.0\\Extensions", true)
                    && reg.WriteString("Plugins", Path("mozilla/plugins").toStdString()));
    }
    NoDisplay none;
    const CorvaneResult result = Corvane({"/uninstall"});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("mozilla/plugins/npcorvane.so")));
}

// Without a display and without a running instance: one clear line and status 1.
TEST_F(GetTest, NoDisplaySaysSoInOneLine)
{
    NoDisplay none;
    const CorvaneResult result = Corvane({"http://127.0.0.1:9/f.zip"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.count('\n'), 1) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("cannot open the window")) << result.err.toStdString();
}

// `corvane get` maps no widget library, and answers window starts in a way they report:
// a URL is taken (also without a display: the instance check comes first), a plain
// start is told why no window opens.
TEST_F(GetTest, HeadlessGetLoadsNoWidgetsAndAnswersWindowStarts)
{
    StartNginx(64 * 1024);
    Serve("slow.bin", 4 * 1024 * 1024);
    Serve("other.bin", 1024);
    const std::unique_ptr<QProcess> get = Start({"get", "-d", Path("dl"), nginx.Url("slow.bin")});
    ASSERT_TRUE(ProcessEventsUntil([&] { return QFile::exists(SocketPath(Home())); }));
    EXPECT_FALSE(MapsLibrary(get->processId(), "libQt6Widgets"));
    EXPECT_FALSE(MapsLibrary(get->processId(), "libQt6Gui"));
    EXPECT_TRUE(MapsLibrary(get->processId(), "libQt6Core"));
    {
        NoDisplay none;
        const CorvaneResult url = Corvane({nginx.Url("other.bin")});
        EXPECT_EQ(url.status, 0);
        EXPECT_TRUE(url.out.contains("(corvane get) is running; it took the URL")) << url.out.toStdString();
    }
    const CorvaneResult plain = Corvane({});
    EXPECT_EQ(plain.status, 1);
    EXPECT_TRUE(plain.err.contains("the window can open once it has ended")) << plain.err.toStdString();
    get->kill();
    get->waitForFinished();
}

// The windowed program as a process: a second start hands its URL over within a
// second, and SIGTERM pauses every download and ends the program within 2 s.
TEST_F(GetTest, WindowProgramTakesHandOversAndEndsCleanlyOnSigterm)
{
    // The window's start installs the browser integration: into the test's home only.
    ASSERT_TRUE(IsolateDesktopFolders(Home()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    StartNginx(64 * 1024);
    Serve("slow.bin", 8 * 1024 * 1024);
    Write(Setting::ShowSaveDialog, false); // the handed-over URL starts without a dialog
    const std::unique_ptr<QProcess> window = Start({});
    ASSERT_TRUE(ProcessEventsUntil([&] { return QFile::exists(SocketPath(Home())); }, 20000));
    EXPECT_TRUE(MapsLibrary(window->processId(), "libQt6Widgets")) << "corvane became corvane-gui, which serves";

    QElapsedTimer clock;
    clock.start();
    const CorvaneResult second = Corvane({"--", nginx.Url("slow.bin")});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out + second.err, "");
    ASSERT_TRUE(ProcessEventsUntil([&] { return StoredStatuses() == QStringList({"Downloading"}); }, 1000 - int(clock.elapsed())));
    ASSERT_TRUE(ProcessEventsUntil([&] { return PartBytes() > 0; }, 5000)) << "the data flows";

    clock.restart();
    kill(pid_t(window->processId()), SIGTERM);
    const CorvaneResult ended = Finish(*window, 5000);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(ended.status, 0) << ended.err.toStdString();
    EXPECT_EQ(StoredStatuses(), QStringList({"Paused"}));
}

// SIGTERM at any moment of the start (records still loading, the list filling) or
// later ends the program cleanly: status 0, or the signal's own ending before the
// program could catch it, never an abort; every record file is left as it was.
TEST_F(GetTest, WindowProgramEndsCleanlyOnSigtermWhileStarting)
{
    ASSERT_TRUE(IsolateDesktopFolders(Home()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString folder = Read(Setting::PartialDownloadsDirectory);
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(Path("dl")));
    QMap<QString, QByteArray> records;
    for (int i = 0; i < 3000; ++i) {
        const QString name = QStringLiteral("%1").arg(i, 8, 35, QLatin1Char('0')).toUpper() + ".dat"; // 0-9 and A-Y
        const QByteArray text = QStringLiteral("[Options]\r\nURL=http://127.0.0.1:9/f%1.bin\r\nLocalFileName=%2/f%1.bin\r\n"
                                               "Status=Paused\r\nFileSize=%3\r\nNumOfParts=1\r\n")
                                    .arg(i)
                                    .arg(Path("dl"))
                                    .arg(1024 * (i + 1))
                                    .toUtf8();
        ASSERT_TRUE(WriteWholeFile(folder + "/" + name, text));
        records.insert(name, text);
    }
    const auto intact = [&] {
        for (auto record = records.cbegin(); record != records.cend(); ++record) {
            if (ReadWholeFile(folder + "/" + record.key()) != record.value())
                return false;
        }
        return QDir(folder).entryList({"*.dat"}, QDir::Files).size() == records.size();
    };

    // Milliseconds after the start; OnSocket: as soon as the instance socket is there,
    // with the records still loading; Idle: a moment after that.
    constexpr int OnSocket = -1, Idle = -2;
    for (const int delayMs : {0, 30, 100, 250, OnSocket, Idle}) {
        SCOPED_TRACE(delayMs);
        const std::unique_ptr<QProcess> window = Start({});
        if (delayMs >= 0) {
            QThread::msleep(ulong(delayMs));
        } else {
            while (!QFile::exists(SocketPath(Home())) && window->state() == QProcess::Running)
                QThread::msleep(1);
            if (delayMs == Idle)
                ProcessEventsUntil([] { return false; }, 1000);
        }
        kill(pid_t(window->processId()), SIGTERM);
        ASSERT_TRUE(window->waitForFinished(30000));
        const bool caught = window->exitStatus() == QProcess::NormalExit;
        if (caught) {
            EXPECT_EQ(window->exitCode(), 0) << window->readAllStandardError().toStdString();
            EXPECT_FALSE(QFile::exists(SocketPath(Home()))) << "the instance socket went with it";
        } else {
            EXPECT_EQ(window->exitCode(), SIGTERM) << "ended by signal " << window->exitCode();
        }
        if (delayMs < 0)
            EXPECT_TRUE(caught) << "the program catches the signal from its single-instance check on";
        EXPECT_TRUE(intact());
    }
}

// A local X display that does not answer: one clear line and status 1, no abort.
TEST_F(GetTest, WindowProgramWithoutItsDisplaySaysSo)
{
    NoDisplay none;
    qputenv("DISPLAY", ":987");
    QProcess window;
    window.start(QStringLiteral(CORVANE_BIN_DIR "/corvane-gui"), {});
    ASSERT_TRUE(window.waitForFinished(20000));
    qunsetenv("DISPLAY");
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(window.readAllStandardError());
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("cannot open the window")) << err.toStdString();
}
