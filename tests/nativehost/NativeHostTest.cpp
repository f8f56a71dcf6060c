// corvane-native-host run as the browser runs it: messages on its standard input, a
// hand-over socket served by the test standing in for the running instance.
#include "nativehost/NativeMessaging.h"
#include "platform/instance/HandOverServer.h"
#include "platform/instance/InstanceFiles.h"
#include "platform/instance/InstanceLock.h"
#include "records/core/SettingsStore.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempHome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Frames a message as the browser does, with NativeMessageLength's four-byte prefix before the
// body; Framed("") gives a message of length zero.
QByteArray Framed(const QByteArray& json)
{
    return QByteArray::fromStdString(NativeMessageLength(uint32_t(json.size()))) + json;
}

QByteArray Request(const QJsonObject& object)
{
    return Framed(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The answers in the host's standard output, which must hold nothing else.
QList<QJsonObject> Answers(QByteArray out)
{
    QList<QJsonObject> answers;
    // Each answer is a four-byte length followed by that many bytes of JSON.
    while (out.size() >= 4) {
        uint32_t length = 0;
        // The length is read in host byte order, the order native messaging uses.
        memcpy(&length, out.constData(), 4);
        EXPECT_LE(qsizetype(4 + length), out.size()) << "a cut answer";
        const QJsonDocument document = QJsonDocument::fromJson(out.mid(4, length));
        EXPECT_TRUE(document.isObject()) << out.mid(4, length).constData();
        answers.append(document.object());
        // For example, a 20-byte body removes 24 bytes, and the loop goes on with the next header.
        out.remove(0, 4 + length);
    }
    // Fewer than four bytes left, or a length that runs past the end, both count as output that is
    // not a framed answer.
    EXPECT_TRUE(out.isEmpty()) << "stray bytes on standard output";
    return answers;
}

class NativeHostTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // With "zip exe" as the capture list, f.zip and a.exe links match and page.html does not.
        SettingsStore::WriteString("Options", "Extensions", "zip exe");
        QString error;
        // The runtime folder must exist before the lock is taken, and Listen needs that lock, so
        // this order cannot change.
        ASSERT_TRUE(PrepareRuntimeFolder(error)) << error.toStdString();
        ASSERT_EQ(lock.Acquire(InstanceLockPath()), TInstanceLock::Acquired);
        ASSERT_EQ(server.Listen(HandOverSocketPath(), lock), THandOverServer::Listening);
        // Each hand-over the host sends is recorded so the tests can inspect its fields.
        server.OnMessage = [this](const THandOverMessage& message) { received.append(message); };
    }

    // Runs the host as browser runs it (Chromium passes the extension's origin) with
    // input on its standard input; its answers, and its exit code in exitCode.
    QList<QJsonObject> RunHost(const QByteArray& input, const QStringList& arguments = {"chrome-extension://x/"})
    {
        QProcess host;
        host.start(CORVANE_BIN_DIR "/corvane-native-host", arguments);
        EXPECT_TRUE(host.waitForStarted());
        // Closing the write channel gives the host end of input, which it treats as the browser
        // closing the channel and answers with exit code 0.
        host.write(input);
        host.closeWriteChannel();
        // Runs this process's event loop while waiting, so the hand-over server here can answer
        // the host.
        EXPECT_TRUE(ProcessEventsUntil([&] { return host.state() == QProcess::NotRunning; }, 20000));
        exitCode = host.exitCode();
        return Answers(host.readAllStandardOutput());
    }

    TInstanceLock lock;
    THandOverServer server;
    QList<THandOverMessage> received;
    // Stays -1 until a host has been run.
    int exitCode = -1;
};
}

TEST_F(NativeHostTest, HandsCapturedLinksOverWithWhatTheBrowserKnows)
{
    const QByteArray input = Request({{"url", "https://a.example/dl/f.zip"}, {"referrer", "https://a.example/page"},
                                      {"cookies", "sid=42; lang=en"}, {"userAgent", "Agent/1.0"},
                                      {"fileName", "f.zip"}})
        + Request({{"url", "https://a.example/page.html"}})
        + Request({{"url", "https://a.example/page.html"}, {"force", true}})
        + Request({{"url", "https://a.example/x.zip"}, {"alt", true}})
        + Request({{"url", "javascript:alert(1)"}, {"force", true}})
        + Framed("{not json") + Framed("") + Request({{"referrer", "no url"}})
        + Request({{"url", "http://a.example/a b\n.exe"}});
    // In order, nine requests: a matching link with browser details, a page that does not match,
    // that page forced, a matching link with alt, a forced javascript: link, broken JSON, an empty
    // body, no url, and a URL with a space and a newline.
    const QList<QJsonObject> answers = RunHost(input);
    EXPECT_EQ(exitCode, 0) << "the browser closed the channel";
    ASSERT_EQ(answers.size(), 9);
    // Each request gets an answer, including the ones that are refused, so the browser is never
    // left waiting.
    const bool expected[] = {true, false, true, false, false, false, false, false, true};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(answers[i].value("taken").toBool(), expected[i]) << i << ": " << answers[i].value("reason").toString().toStdString();
    // Only the three taken links reach the instance: the first, the third and the ninth.
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[0].Text, "https://a.example/dl/f.zip");
    EXPECT_EQ(received[0].Referrer, "https://a.example/page");
    EXPECT_EQ(received[0].Cookies, "sid=42; lang=en");
    EXPECT_EQ(received[0].UserAgent, "Agent/1.0");
    EXPECT_EQ(received[0].FileName, "f.zip");
    EXPECT_EQ(received[1].Text, "https://a.example/page.html") << "the menu's choice passes the rules by";
    // The newline is sent as %0A, while the space stays as it is.
    EXPECT_EQ(received[2].Text, "http://a.example/a b%0A.exe") << "control characters are encoded";
}

TEST_F(NativeHostTest, SwitchesDecideForEachBrowser)
{
    const QByteArray captured = Request({{"url", "https://a.example/f.zip"}});
    const QByteArray forced = Request({{"url", "https://a.example/f.zip"}, {"force", true}});
    SettingsStore::WriteBool("Options", "IntegrateWithFirefox", false);
    // Firefox starts the host with the manifest path and the extension ID; the host uses these
    // arguments to pick the browser's switch.
    const QStringList firefox = {"/home/u/.mozilla/native-messaging-hosts/org.example.corvane.json", "handover@corvane"};
    QList<QJsonObject> answers = RunHost(captured + forced, firefox);
    ASSERT_EQ(answers.size(), 2);
    EXPECT_FALSE(answers[0].value("taken").toBool()) << "Firefox's switch is off";
    EXPECT_TRUE(answers[1].value("taken").toBool()) << "the user's own choice still goes";
    answers = RunHost(captured);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers[0].value("taken").toBool()) << "Chromium's switch is on";

    SettingsStore::WriteBool("Options", "EnableBrowserIntegration", false);
    answers = RunHost(captured);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_FALSE(answers[0].value("taken").toBool()) << "the master switch is off";
}

TEST_F(NativeHostTest, RefusesMessagesOverOneMebibyteAndCutMessages)
{
    // A header one byte over the limit gets one refusal, and then the host exits with code 1.
    QByteArray huge = Framed(QByteArray(MaxNativeMessageBytes + 1, ' '));
    QList<QJsonObject> answers = RunHost(huge);
    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_FALSE(answers[0].value("taken").toBool());

    const QByteArray whole = Request({{"url", "https://a.example/f.zip"}});
    // The first message is whole; the copy that follows lacks its last three bytes, so the input
    // ends in the middle of a message and the host exits with code 1.
    answers = RunHost(whole + whole.first(whole.size() - 3));
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(answers.size(), 1) << "the whole message is answered, the cut one is not";
    EXPECT_EQ(received.size(), 1);
}

TEST_F(NativeHostTest, ALinkTheInstanceRefusesStaysWithTheBrowser)
{
    // With a reply of 0 from the instance, the host answers taken false, and the browser keeps the
    // download.
    server.Reply = 0;
    const QList<QJsonObject> answers = RunHost(Request({{"url", "https://a.example/f.zip"}}));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_FALSE(answers[0].value("taken").toBool());
}
