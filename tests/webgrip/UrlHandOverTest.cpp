/*
 * Tests HandUrlToProgram, which either passes a URL to a running instance over its socket or
 * starts the given program with the URL as an argument. A recorder program writes the argv it was
 * started with to a record file, and HandOverAndRecord clears that file, hands over and reads the
 * argv back. The socket cases stand up a real THandOverServer behind the instance lock, or a bare
 * listener that reads and closes without answering.
 */
#include "webgrip/core/UrlHandOver.h"

#include "platform/base/Paths.h"
#include "platform/instance/HandOverServer.h"
#include "platform/instance/InstanceFiles.h"
#include "platform/instance/InstanceLock.h"
#include "tests/support/ArgvRecorder.h"
#include "tests/support/EventLoop.h"
#include "tests/support/IsolatedHome.h"

#include <QDir>
#include <QFile>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
class UrlHandOverTest : public IsolatedHomeTest {
protected:
    std::vector<std::string> HandOverAndRecord(const std::string& url, const std::string& program)
    {
        // The old record is removed first so a stale argv can't satisfy the wait; a failed
        // hand-over returns an empty vector, which never equals an expected argv.
        QFile::remove(RecordFile());
        if (!HandUrlToProgram(url, program))
            return {};
        return WaitForRecordedArgv(RecordFile());
    }
    const std::string recorder = ArgvRecorderPath().toStdString();
};

struct THostileUrl {
    std::string Url;
    std::string Arrives;
};
}

TEST_F(UrlHandOverTest, HostileUrlsArriveAsOneArgumentAfterTheSeparator)
{
    // Every URL must arrive as the single argument after "--", so a leading dash or --help is not
    // read as an option; only control characters change, percent-encoded as %0A, %0D, %09 and %7F,
    // while an existing %41, a backslash and UTF-8 bytes pass through unchanged.
    const THostileUrl cases[] = {
        {"http://h/a b c.zip", "http://h/a b c.zip"},
        {"http://h/a\"b'c.zip", "http://h/a\"b'c.zip"},
        {"http://h/x.zip; touch pwned", "http://h/x.zip; touch pwned"},
        {"http://h/$(touch pwned).zip", "http://h/$(touch pwned).zip"},
        {"http://h/`touch pwned`.zip|x&y>z", "http://h/`touch pwned`.zip|x&y>z"},
        {"http://h/a\nb\r\tc\x7f.zip", "http://h/a%0Ab%0D%09c%7F.zip"},
        {"-rf http://h/x.zip", "-rf http://h/x.zip"},
        {"--help", "--help"},
        {"http://h/%41\\x.zip", "http://h/%41\\x.zip"},
        {"http://h/\xC3\xA4.zip", "http://h/\xC3\xA4.zip"},
    };
    // With the home as working directory, a relative touch pwned would create the file exactly
    // where the final check looks.
    ASSERT_TRUE(QDir::setCurrent(Home()));
    for (const THostileUrl& c : cases)
        EXPECT_EQ(HandOverAndRecord(c.Url, recorder), (std::vector<std::string> {recorder, "--", c.Arrives}))
            << c.Url;
    EXPECT_FALSE(QFile::exists(Path("pwned"))) << "no shell ever saw the text";
}

TEST_F(UrlHandOverTest, AProgramPathWithBlanksStartsThatProgram)
{
    ASSERT_TRUE(QDir().mkpath(Path("my programs")));
    // The path holds a blank and a "-x"; argv[0] must come back as the whole path, so it is never
    // split into words.
    const std::string program = Local("my programs/corvane -x");
    ASSERT_TRUE(QFile::link(ArgvRecorderPath(), QString::fromStdString(program)));
    EXPECT_EQ(HandOverAndRecord("http://h/a.zip", program),
              (std::vector<std::string> {program, "--", "http://h/a.zip"}));
}

TEST_F(UrlHandOverTest, NoProgramToStartIsAFailure)
{
    // An empty path and a path to nothing both fail without starting anything.
    EXPECT_FALSE(HandUrlToProgram("http://h/a.zip", ""));
    EXPECT_FALSE(HandUrlToProgram("http://h/a.zip", Local("missing/corvane")));
    EXPECT_FALSE(StartProgramWithUrl(Local("argv.record"), "http://h/a.zip")) << "not executable";
}

TEST_F(UrlHandOverTest, ARunningInstanceGetsTheUrlOverItsSocket)
{
    QString error;
    // The runtime folder must exist before the lock file and socket go into it.
    ASSERT_TRUE(PrepareRuntimeFolder(error)) << error.toStdString();
    TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(InstanceLockPath()), TInstanceLock::Acquired);
    THandOverServer server;
    ASSERT_EQ(server.Listen(HandOverSocketPath(), lock), THandOverServer::Listening);
    QByteArray received;
    server.OnMessage = [&](const THandOverMessage& message) { received = message.Text; };

    // HandUrlToProgram waits on the socket exchange, and the server only reads while this thread's
    // event loop runs, so the hand-over goes on another thread while this one processes events
    // until it finishes.
    auto handed = std::async(std::launch::async, [&] { return HandUrlToProgram("http://h/a b\n.zip", recorder); });
    ASSERT_TRUE(ProcessEventsUntil([&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(handed.get());
    // The socket text is encoded as argv is: the blank stays, the newline becomes %0A.
    EXPECT_EQ(received, "http://h/a b%0A.zip");
    EXPECT_FALSE(QFile::exists(RecordFile())) << "the program is not started beside a running instance";
}

TEST_F(UrlHandOverTest, AnInstanceThatDoesNotAnswerMeansNotHandedOver)
{
    // A socket at the instance's path that accepts one connection, reads up to 64 bytes and closes
    // without a reply.
    const std::string path = JoinPath(RuntimeFolder(), "instance.socket");
    ASSERT_TRUE(MakeFolders(RuntimeFolder()));
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // copy writes no terminator; the zero-initialised address supplies it as long as the path is
    // shorter than sun_path.
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::thread dropper([&] {
        const int connection = accept(listener, nullptr, nullptr);
        char block[64];
        (void)!read(connection, block, sizeof block);
        close(connection);
    });
    // An instance that does not answer makes the hand-over fail, and the program is not started in
    // its place, as the missing record below shows.
    EXPECT_FALSE(HandUrlToProgram("http://h/a.zip", recorder));
    // The thread is joined before the listener is closed, since it may still be blocked in accept.
    dropper.join();
    close(listener);
    EXPECT_FALSE(QFile::exists(RecordFile()));
}
