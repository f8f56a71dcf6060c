/*
 * Drives the browser side's hand-over against a real running `corvane get`, inside an isolated
 * home with a local nginx serving the file. Each test first starts that get on slow.bin and waits
 * until it reports downloading, so the hand-over finds an instance to give the URL to. One test
 * sends URLs through the SendURLToCorvane export of Webgrip.so, loaded with dlopen in SetUp, and
 * compares the URL= lines of the record files the instance writes. The other hands a full set of
 * fields over the instance socket, then checks the request that reaches the test server and the
 * file name used.
 */
#include "platform/base/Paths.h"
#include "tests/app/GetHarness.h"
#include "tests/support/EventLoop.h"
#include "tests/support/IsolatedHome.h"
#include "webgrip/core/UrlHandOver.h"

#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <dlfcn.h>

namespace {
// The browser side's hand-over into a running `corvane get`, which files every URL it
// is handed as a download record.
class HandOverEndToEndTest : public GetTest {
protected:
    void SetUp() override
    {
        GetTest::SetUp();
        ASSERT_TRUE(IsolateDesktopFolders(Home()));
        // RTLD_LOCAL keeps the library's symbols out of the global scope, so the export is reached
        // only through the dlsym lookup below.
        library = dlopen(CORVANE_BIN_DIR "/Webgrip.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(library) << dlerror();
        sendUrl = reinterpret_cast<bool (*)(const char*)>(dlsym(library, "SendURLToCorvane"));
        ASSERT_TRUE(sendUrl);
    }
    void TearDown() override
    {
        // An assertion in SetUp can stop it before dlopen succeeds, so only a loaded library is
        // closed.
        if (library)
            dlclose(library);
        GetTest::TearDown();
    }
    // The URL of every record file in the partial-downloads folder.
    QSet<QString> RecordedUrls() const
    {
        QSet<QString> urls;
        QDirIterator records(Path("Partial Downloads"), {"*.dat"}, QDir::Files);
        // Each *.dat record is scanned for URL= lines; a trailing CR is chopped so a record
        // written with CRLF line ends still compares equal.
        while (records.hasNext())
            for (const QByteArray& line : ReadWholeFile(records.next()).split('\n'))
                if (line.startsWith("URL="))
                    urls.insert(QString::fromUtf8(line.mid(4)).chopped(line.endsWith('\r') ? 1 : 0));
        return urls;
    }
    // A `corvane get` busy with a slow download, serving hand-overs; none when it did
    // not get going.
    std::unique_ptr<QProcess> StartRunningGet()
    {
        StartNginx(256 * 1024);
        Serve("slow.bin", 4 * 1024 * 1024);
        std::unique_ptr<QProcess> first = Start({"get", "-d", Path("dl"), nginx.Url("slow.bin")});
        QString seen;
        // Waiting for the progress line means the instance is up before any test hands over; on a
        // timeout the output seen so far goes into the failure and no process is returned.
        if (!WaitForOutput(*first, "slow.bin: Downloading", seen)) {
            ADD_FAILURE() << seen.toStdString();
            return nullptr;
        }
        return first;
    }
    void* library = nullptr;
    bool (*sendUrl)(const char*) = nullptr;
};
}

TEST_F(HandOverEndToEndTest, HostileUrlsReachTheDownloadRecordsByteForByte)
{
    const std::unique_ptr<QProcess> first = StartRunningGet();
    ASSERT_TRUE(first);

    const QString base = server.Url("");
    // Each pair is what is sent and what the record must hold: quotes, shell characters and a
    // leading dash arrive unchanged, while newline, CR and tab arrive percent-encoded as %0A, %0D
    // and %09.
    const std::pair<QString, QString> cases[] = {
        {base + "a b c.zip", base + "a b c.zip"},
        {base + "q\"uo'te.zip", base + "q\"uo'te.zip"},
        {base + "x.zip; touch pwned", base + "x.zip; touch pwned"},
        {base + "$(touch pwned)`id`.zip", base + "$(touch pwned)`id`.zip"},
        {base + "line\nbreak\r\ttab.zip", base + "line%0Abreak%0D%09tab.zip"},
        {base + "-rf.zip", base + "-rf.zip"},
    };
    // The first get's own download also leaves a record, so the expected set starts with its URL.
    QSet<QString> expected {nginx.Url("slow.bin")};
    for (const auto& [url, arrives] : cases) {
        EXPECT_TRUE(sendUrl(url.toUtf8().constData())) << url.toStdString();
        expected.insert(arrives);
    }
    // The instance writes records on its own schedule, so the event loop runs until at least as
    // many exist as expected, for up to 20 s; the exact comparison follows.
    ASSERT_TRUE(ProcessEventsUntil([&] { return RecordedUrls().size() >= expected.size(); }, 20000))
        << RecordedUrls().size();
    EXPECT_EQ(RecordedUrls(), expected);
    // A file named pwned in the home would mean some of the URL text reached a shell.
    EXPECT_FALSE(QFile::exists(Path("pwned")));
    // The get is stopped and waited for so it does not outlive the fixture.
    first->terminate();
    first->waitForFinished(30000);
}

// A browser's hand-over into a running `corvane get`: its session goes on the requests
// to the link's site, and its suggested name names the file.
TEST_F(HandOverEndToEndTest, ABrowsersSessionReachesTheRequests)
{
    const std::unique_ptr<QProcess> first = StartRunningGet();
    ASSERT_TRUE(first);
    QString seen;

    // Every request to the test server is answered 403; only the request itself is inspected.
    server.Handler = [](const QByteArray&) { return HttpTestAnswer::Status(403, "Forbidden"); };
    THandOverFields fields;
    fields.Url = server.Url("download?id=7").toStdString();
    fields.Referrer = "http://127.0.0.1/shop";
    fields.Cookies = "sid=42";
    // The suggested name carries a ../ part, yet the file below appears as dl/report.pdf inside
    // the download folder.
    fields.FileName = "../report.pdf";
    // Taken means the running get accepted the fields over its socket in the runtime folder.
    ASSERT_EQ(HandToRunningInstance(fields, JoinPath(RuntimeFolder(), "instance.socket")), TInstanceAnswer::Taken);
    ASSERT_TRUE(server.WaitForRequests(1));
    // The request must end with Range, then Referer, then Cookie, then the blank line.
    EXPECT_TRUE(server.Requests()[0].endsWith("Range: bytes=0-\r\nReferer: http://127.0.0.1/shop\r\nCookie: sid=42\r\n\r\n"))
        << server.Requests()[0].constData();
    ASSERT_TRUE(WaitForOutput(*first, Path("dl/report.pdf"), seen)) << seen.toStdString();
    first->terminate();
    first->waitForFinished(30000);
}
