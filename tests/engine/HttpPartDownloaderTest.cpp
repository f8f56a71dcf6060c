// The HTTP part downloader against the scriptable server: exact requests, every kind
// of answer, redirects, credentials, and listeners that destroy it.
#include "engine/HttpPartDownloader.h"
#include "records/SiteManager.h"
#include "tests/engine/FtpTestHelpers.h"
#include "tests/engine/PartTestHelpers.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
const QByteArray Content = Pattern(5000, 7);

class HttpPartTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        SiteManager() = TSiteManager();
        ASSERT_TRUE(server.Listen());
    }

    // A part downloader for url (the server's "file" by default), as a slot makes it.
    THTTPPartDownloader& Make(qint64 start = 0, qint64 end = 0, const QString& url = {},
                              const QString& name = "part")
    {
        part = std::make_unique<THTTPPartDownloader>(TUrl(url.isEmpty() ? server.Url() : url).GetUrl(),
                                                     Path(name), start, end);
        watch = std::make_unique<PartWatch>(*part);
        return *part;
    }
    bool Run() { return watch->Run(*part); }
    QByteArray PartFile() const { return ReadWholeFile(part->FileName); }
    QByteArray Host() const { return "127.0.0.1:" + QByteArray::number(server.Port()); }

    HttpTestServer server;
    std::unique_ptr<THTTPPartDownloader> part;
    std::unique_ptr<PartWatch> watch;
};

HttpTestAnswer WithoutLength(const QByteArray& body)
{
    HttpTestAnswer answer;
    answer.head = "HTTP/1.0 200 OK\r\n";
    answer.body = body;
    return answer;
}

HttpTestAnswer Redirect(const QByteArray& location, int code = 302)
{
    return HttpTestAnswer::Status(code, code == 301 ? "Moved Permanently" : "Found",
                                  "Location: " + location + "\r\n", "<a>moved</a>");
}
}

// A 200 to a range is met with the same request as HTTP/1.1 once per server: a 206
// then makes that the form for the server; another 200 leaves the answer as it was.
TEST_F(HttpPartTest, ARangeAnsweredWith200IsAskedOnceMoreAsHttp11)
{
    const auto request = [&](const char* version, const QByteArray& extra) {
        return "GET /file HTTP/" + QByteArray(version) + "\r\nAccept: */*\r\nUser-Agent: Corvane\r\nHost: " + Host()
            + "\r\nRange: bytes=1000-\r\n" + extra + "\r\n";
    };
    const QByteArray http10 = request("1.0", ""), http11 = request("1.1", "Connection: close\r\n");
    for (bool honoured : {true, false}) {
        SCOPED_TRACE(honoured ? "honoured on HTTP/1.1" : "ignored either way");
        HttpTestServer ranges;
        ASSERT_TRUE(ranges.Listen());
        ranges.Handler = [honoured](const QByteArray& line) {
            return honoured && line.startsWith("GET /file HTTP/1.1") ? HttpTestAnswer::Partial(Content, 1000)
                                                                       : HttpTestAnswer::Ok(Content);
        };
        for (int run = 0; run < 2; ++run) {
            Make(1000, 0, ranges.Url(), QStringLiteral("part%1%2").arg(honoured).arg(run));
            ASSERT_TRUE(Run());
            EXPECT_EQ(part->State, honoured ? pdsPartDone : pdsError);
            EXPECT_EQ(part->ErrorState, honoured ? fmeNone : fmeResumeNotSupported);
            EXPECT_TRUE(PartFile() == (honoured ? Content.mid(1000) : QByteArray()));
        }
        const QByteArray host = "127.0.0.1:" + QByteArray::number(ranges.Port());
        QList<QByteArray> expected = {http10, http11, honoured ? http11 : http10};
        for (QByteArray& line : expected)
            line.replace(Host(), host);
        EXPECT_EQ(ranges.Requests(), expected) << "one extra request per server, then its form";
    }
}

TEST_F(HttpPartTest, TheRequestAsItGoesOnTheWire)
{
    struct Case {
        const char* name;
        QByteArray existing; // in the part file before Get
        qint64 start;
        bool storeCredentials;
        bool urlCredentials;
        QByteArray expected; // "%HOST%" stands for 127.0.0.1:port
    } cases[] = {
        {"first request", "", 0, false, false,
         "GET /dir/file.bin?id=7 HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Corvane\r\nHost: %HOST%\r\n"
         "Range: bytes=0-\r\n\r\n"},
        {"resumed part file", QByteArray(300, 'x'), 1000, false, false,
         "GET /dir/file.bin?id=7 HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Corvane\r\nHost: %HOST%\r\n"
         "Range: bytes=1300-\r\n\r\n"},
        // Credentials in the URL only update an entry the store already has.
        {"credentials only in the URL", "", 0, false, true,
         "GET /dir/file.bin?id=7 HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Corvane\r\nHost: %HOST%\r\n"
         "Range: bytes=0-\r\n\r\n"},
        {"credentials from the store", "", 0, true, false,
         "GET /dir/file.bin?id=7 HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Corvane\r\nHost: %HOST%\r\n"
         "Authorization: Basic dXNlcjpwYTpzcw==\r\nRange: bytes=0-\r\n\r\n"},
        {"URL credentials update the store", "", 0, true, true,
         "GET /dir/file.bin?id=7 HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Corvane\r\nHost: %HOST%\r\n"
         "Authorization: Basic dXJsdXNlcjp1cmxwYXNz\r\nRange: bytes=0-\r\n\r\n"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("case%1").arg(index++);
        QString url = server.Url("dir/file.bin?id=7");
        if (c.storeCredentials)
            StoreCredentials(url, "", "user", "pa:ss");
        if (c.urlCredentials)
            url.replace("http://", "http://urluser:urlpass@");
        Make(c.start, 0, url, name);
        if (!c.existing.isEmpty()) {
            ASSERT_TRUE(WriteWholeFile(part->FileName, c.existing));
        }
        server.Enqueue(HttpTestAnswer::Status(404, "Not Found"));
        const qsizetype before = server.Requests().size();
        ASSERT_TRUE(Run());
        ASSERT_EQ(server.Requests().size(), before + 1);
        QByteArray expected = c.expected;
        EXPECT_EQ(server.Requests().last(), expected.replace("%HOST%", Host()));
    }
}

TEST_F(HttpPartTest, ThroughAProxyUnlessTheHostBypassesIt)
{
    // The scriptable server stands in for the proxy, so the bytes it gets are ours.
    const QString remote = "http://files.example.invalid:8080/dir/file.bin?id=7";
    const QByteArray remoteRequest = "GET http://files.example.invalid:8080/dir/file.bin?id=7 HTTP/1.0\r\n"
                                     "Accept: */*\r\nUser-Agent: Corvane\r\nHost: files.example.invalid:8080\r\n";
    struct Case {
        const char* name;
        QString url;
        QString proxyUser;
        QByteArray expected;
    } cases[] = {
        {"proxy", remote, "", remoteRequest + "Range: bytes=0-\r\n\r\n"},
        {"proxy user", remote, "puser",
         remoteRequest + "Proxy-Authorization: Basic cHVzZXI6cHBhc3M=\r\nRange: bytes=0-\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseHttpProxy("127.0.0.1", server.Port(), c.proxyUser, "ppass");
        Make(0, 0, c.url, c.name);
        server.Enqueue(HttpTestAnswer::Partial(Content, 0));
        ASSERT_TRUE(Run());
        EXPECT_EQ(part->State, pdsPartDone);
        EXPECT_EQ(server.Requests().last(), c.expected);
    }

    // Loopback is reached directly, though the proxy (here: nobody) is set.
    UseHttpProxy("127.0.0.1", 1);
    Make();
    server.Enqueue(HttpTestAnswer::Partial(Content, 0));
    ASSERT_TRUE(Run());
    EXPECT_EQ(part->State, pdsPartDone);
    EXPECT_TRUE(server.Requests().last().startsWith("GET /file HTTP/1.0\r\n"));
}

TEST_F(HttpPartTest, AnswersAndWhatTheyLeaveInThePartFile)
{
    HttpTestAnswer acceptRanges = HttpTestAnswer::Status(200, "OK", "Accept-Ranges: bytes\r\n", Content);
    HttpTestAnswer shortClose = HttpTestAnswer::Ok(Content);
    shortClose.dropAfter = 2000;
    HttpTestAnswer shortReset = shortClose;
    shortReset.reset = true;
    HttpTestAnswer capped = HttpTestAnswer::Status(206, "Partial Content", "Content-Range: bytes 0-999/5000\r\n",
                                                   Content.left(1000));
    HttpTestAnswer closed;
    closed.closeWithoutAnswer = true;
    const QByteArray self = "http://127.0.0.1:" + QByteArray::number(server.Port()) + "/file";
    const QByteArray head = Content.left(300);

    struct Case {
        const char* name;
        HttpTestAnswer answer;
        qint64 start, end;
        QByteArray existing;
        TPartDownloaderState state;
        TFileMirrorError error;
        QString text;
        qint64 remoteSize;
        QString allowResume;
        QByteArray file; // the part file afterwards
    } cases[] = {
        {"200 without Accept-Ranges at 0", HttpTestAnswer::Ok(Content), 0, 0, "", pdsPartDone, fmeNone, "", 5000, "No", Content},
        {"200 with Accept-Ranges at 0", acceptRanges, 0, 0, "", pdsPartDone, fmeNone, "", 5000, "Yes", Content},
        {"200 at 1000", HttpTestAnswer::Ok(Content), 1000, 0, "", pdsError, fmeResumeNotSupported,
         "Resume is not supported", 0, "No", ""},
        {"200 to a resumed part file", HttpTestAnswer::Ok(Content), 0, 0, head, pdsError, fmeResumeNotSupported,
         "Resume is not supported", 0, "No", head},
        {"206 from another byte", HttpTestAnswer::Partial(Content, 0), 1000, 0, "", pdsError, fmeResumeNotSupported,
         "Resume is not supported", 0, "No", ""},
        {"206 resumes the part file", HttpTestAnswer::Partial(Content, 300), 0, 0, head, pdsPartDone, fmeNone, "",
         5000, "Yes", Content},
        {"no Content-Length", WithoutLength(Content), 0, 0, "", pdsPartDone, fmeNone, "", -1, "No", Content},
        {"chunked", HttpTestAnswer::Chunked(Content, 1000), 0, 0, "", pdsPartDone, fmeNone, "", -1, "No", Content},
        {"short, then close", shortClose, 0, 0, "", pdsError, fmeLostConnection, "Lost connection to server", 5000,
         "No", Content.left(2000)},
        {"short, then reset", shortReset, 0, 0, "", pdsError, fmeLostConnection, "Lost connection to server", 5000,
         "No", Content.left(2000)},
        {"short of the range", shortClose, 0, 2999, "", pdsError, fmeLostConnection, "Lost connection to server",
         5000, "No", Content.left(2000)},
        {"206 capped short of the file", capped, 0, 0, "", pdsError, fmeLostConnection, "Lost connection to server",
         5000, "Yes", Content.left(1000)},
        {"range reached", HttpTestAnswer::Partial(Content, 1000), 1000, 2999, "", pdsPartDone, fmeNone, "", 5000,
         "Yes", Content.mid(1000)},
        {"404", HttpTestAnswer::Status(404, "Nope", {}, "<html>gone</html>"), 0, 0, "", pdsError, fmeFileNotFound,
         "File not found", 0, "Unknown", ""},
        {"500", HttpTestAnswer::Status(500, "Internal Trouble", {}, "oops"), 0, 0, "", pdsError, fmeFileNotFound,
         "Internal Trouble", 0, "Unknown", ""},
        {"407", HttpTestAnswer::Status(407, "Proxy Authentication Required", {}, "who?"), 0, 0, "", pdsError,
         fmeFileNotFound, "Proxy Authentication Required", 0, "Unknown", ""},
        {"3xx without Location", HttpTestAnswer::Status(302, "Found", {}, "x"), 0, 0, "", pdsError, fmeFileNotFound,
         "Found", 0, "Unknown", ""},
        {"Location to the URL asked for", Redirect(self, 301), 0, 0, "", pdsError, fmeFileNotFound,
         "Moved Permanently", 0, "Unknown", ""},
        {"Location to a local file", Redirect("file:///etc/passwd"), 0, 0, "", pdsError, fmeFileNotFound, "Found", 0,
         "Unknown", ""},
        {"Location to script", Redirect("javascript:alert(1)"), 0, 0, "", pdsError, fmeFileNotFound, "Found", 0,
         "Unknown", ""},
        {"closed without an answer", closed, 0, 0, "", pdsError, fmeCouldNotConnect, "Couldn't connect to host", 0,
         "Unknown", ""},
    };
    // The server ignores ranges on HTTP/1.1 as well: learnt once here (one extra
    // request), so each case below is answered by its one answer.
    Make(1000, 0, {}, "settle");
    server.Enqueue(HttpTestAnswer::Ok(Content));
    server.Enqueue(HttpTestAnswer::Ok(Content));
    ASSERT_TRUE(Run());
    ASSERT_EQ(server.Requests().size(), 2);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.start, c.end, {}, QStringLiteral("case%1").arg(index++));
        if (!c.existing.isEmpty()) {
            ASSERT_TRUE(WriteWholeFile(part->FileName, c.existing));
        }
        server.Enqueue(c.answer);
        ASSERT_TRUE(Run());
        EXPECT_EQ(part->State, c.state);
        EXPECT_EQ(watch->states.back(), c.state);
        EXPECT_EQ(part->ErrorState, c.error);
        if (c.state == pdsError) {
            EXPECT_EQ(part->ErrorText, c.text);
        }
        EXPECT_EQ(part->RemoteFileSize, c.remoteSize);
        EXPECT_EQ(part->AllowResume, c.allowResume);
        const QByteArray file = PartFile();
        if (c.end > 0 && c.state == pdsPartDone) { // the slot cuts what came after the range
            EXPECT_TRUE(file.startsWith(c.file.left(c.end - c.start + 1)) && c.file.startsWith(file));
        } else {
            EXPECT_TRUE(file == c.file) << file.size() << " bytes";
        }
        EXPECT_TRUE(QFile::exists(part->FileName));
        EXPECT_EQ(part->TransferCount, file.size());
    }
}

// Large enough that the range's end comes long after the first block (which arrives
// with the header, through memory): from there on the body is spliced into the part
// file, never past the range, so nothing is left for the slot to cut.
TEST_F(HttpPartTest, ARangeEndsAtItsLastByteWhenTheBodyIsSpliced)
{
    const QByteArray big = Pattern(3'000'000, 3);
    for (qint64 start : {qint64(0), qint64(1)}) {
        SCOPED_TRACE(start);
        server.Enqueue(HttpTestAnswer::Partial(big, start));
        Make(start, 1'999'999, {}, QStringLiteral("range%1").arg(start));
        ASSERT_TRUE(Run());
        EXPECT_EQ(part->State, pdsPartDone);
        const QByteArray file = PartFile();
        EXPECT_TRUE(file == big.mid(start, 2'000'000 - start)) << file.size() << " bytes";
        EXPECT_EQ(part->TransferCount, 2'000'000 - start);
    }
}

TEST_F(HttpPartTest, RedirectToAnotherHostKeepsTheRangeAndNotTheCredentials)
{
    HttpTestServer other;
    ASSERT_TRUE(other.Listen());
    const QString moved = QStringLiteral("http://localhost:%1/moved/file.bin").arg(other.Port());
    StoreCredentials(server.Url(), "", "user", "secret");
    Make();
    ASSERT_TRUE(WriteWholeFile(part->FileName, Content.left(300)));
    server.Enqueue(Redirect(moved.toUtf8()));
    other.Enqueue(HttpTestAnswer::Partial(Content, 300));
    ASSERT_TRUE(Run());

    EXPECT_EQ(part->State, pdsPartDone);
    EXPECT_TRUE(PartFile() == Content) << "the redirect's body stayed out";
    EXPECT_EQ(part->Url.Url, moved);
    ASSERT_EQ(server.Requests().size(), 1);
    ASSERT_EQ(other.Requests().size(), 1);
    EXPECT_TRUE(server.Requests()[0].contains("Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"));
    EXPECT_EQ(other.Requests()[0], "GET /moved/file.bin HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Corvane\r\n"
                                   "Host: localhost:" + QByteArray::number(other.Port()) + "\r\nRange: bytes=300-\r\n\r\n");
    // Nothing is reported for the 302 itself: each connection says it is connected.
    EXPECT_EQ(watch->states, (States{pdsGettingFileInfo, pdsGettingFileInfo, pdsResumeInfoKnown, pdsFileSizeKnown,
                                     pdsDownloading, pdsPartDone}));
}

TEST_F(HttpPartTest, RelativeLocationIsResolvedAgainstTheCurrentUrl)
{
    Make(0, 0, server.Url("dir/file.bin"));
    server.Enqueue(Redirect("../other/file.bin?x=1"));
    server.Enqueue(HttpTestAnswer::Partial(Content, 0));
    ASSERT_TRUE(Run());
    EXPECT_EQ(part->State, pdsPartDone);
    ASSERT_EQ(server.Requests().size(), 2);
    EXPECT_TRUE(server.Requests()[1].startsWith("GET /other/file.bin?x=1 HTTP/1.0\r\n"));
}

TEST_F(HttpPartTest, RedirectChainsEndAfterTwentyInARow)
{
    // "/r<n>" leads to "/r<n+1>" until the end, or between "/a" and "/b" for ever.
    int chain = 0;
    server.Handler = [&](const QByteArray& request) {
        const QByteArray path = request.mid(4, request.indexOf(' ', 4) - 4);
        if (path == "/a" || path == "/b")
            return Redirect(path == "/a" ? "/b" : "/a");
        const int n = path.mid(2).toInt();
        return n < chain ? Redirect("/r" + QByteArray::number(n + 1)) : HttpTestAnswer::Partial(Content, 0);
    };
    struct Case {
        const char* name;
        const char* path;
        int chain;
        TPartDownloaderState state;
        qsizetype requests;
    } cases[] = {
        {"20 redirects", "r0", 20, pdsPartDone, 21},
        {"21 redirects", "r0", 21, pdsError, 21},
        {"a loop", "a", 0, pdsError, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chain = c.chain;
        const qsizetype before = server.Requests().size();
        Make(0, 0, server.Url(c.path), c.name);
        ASSERT_TRUE(Run());
        EXPECT_EQ(part->State, c.state);
        EXPECT_EQ(server.Requests().size() - before, c.requests);
        if (c.state == pdsError) {
            EXPECT_EQ(part->ErrorState, fmeFileNotFound);
            EXPECT_TRUE(PartFile().isEmpty());
        }
    }
    // A Get from outside starts a new count.
    chain = 20;
    Make(0, 0, server.Url("r1"), "again");
    ASSERT_TRUE(Run());
    EXPECT_EQ(part->State, pdsPartDone);
    part->Url = TUrl(server.Url("r0"));
    part->FileName = Path("again.second");
    ASSERT_TRUE(Run());
    EXPECT_EQ(part->State, pdsPartDone);
}

TEST_F(HttpPartTest, SecondRefusalAfterCredentialsIsCouldNotLogin)
{
    const HttpTestAnswer refusal = HttpTestAnswer::Status(401, "Unauthorized", "WWW-Authenticate: Basic realm=\"Secret Area\"\r\n",
                                                          "<html>no</html>");
    Make();
    server.Enqueue(refusal);
    ASSERT_TRUE(Run());
    EXPECT_EQ(part->State, pdsAuthRequired);
    EXPECT_EQ(watch->states.back(), pdsAuthRequired);
    EXPECT_EQ(part->Realm, "Secret Area");
    EXPECT_EQ(part->ErrorState, fmeNone);
    EXPECT_FALSE(server.Requests()[0].contains("Authorization"));
    EXPECT_TRUE(PartFile().isEmpty());

    // The user answered the window: the store has credentials for this realm.
    StoreCredentials(server.Url(), "Secret Area", "user", "pw");
    part->CredentialsTried = true;
    server.Enqueue(refusal);
    ASSERT_TRUE(Run());
    EXPECT_TRUE(server.Requests()[1].contains("Authorization: Basic dXNlcjpwdw==\r\n"));
    EXPECT_EQ(part->State, pdsError);
    EXPECT_EQ(part->ErrorState, fmeCouldNotLogin);
    EXPECT_EQ(part->ErrorText, "Couldn't login");
    EXPECT_TRUE(PartFile().isEmpty());
}

TEST_F(HttpPartTest, FilesizeMismatchComparesTotals)
{
    Make(0, 999);
    server.Enqueue(HttpTestAnswer::Partial(Content, 0));
    ASSERT_TRUE(Run());
    ASSERT_EQ(part->State, pdsPartDone);
    EXPECT_EQ(part->RemoteFileSize, 5000);

    // Reused for another range of the same file: its 206 has another length, the
    // same total.
    part->StartByte = 1000;
    part->EndByte = 1999;
    part->FileName = Path("part.1000");
    server.Enqueue(HttpTestAnswer::Partial(Content, 1000));
    ASSERT_TRUE(Run());
    EXPECT_EQ(part->State, pdsPartDone);

    // Restarted on a source whose file has another size.
    part->StartByte = 2000;
    part->EndByte = 2999;
    part->FileName = Path("part.2000");
    watch->states.clear();
    server.Enqueue(HttpTestAnswer::Partial(Pattern(6000), 2000));
    ASSERT_TRUE(Run());
    EXPECT_EQ(watch->states, (States{pdsGettingFileInfo, pdsResumeInfoKnown, pdsError}));
    EXPECT_EQ(part->ErrorState, fmeFileSizeMismatch);
    EXPECT_EQ(part->ErrorText, "Filesize mismatch");
    EXPECT_EQ(part->RemoteFileSize, 5000);
    EXPECT_TRUE(PartFile().isEmpty());
}

TEST_F(HttpPartTest, PauseKeepsThePartFileAbortDeletesIt)
{
    const QByteArray big = Pattern(400'000);
    for (bool pause : {true, false}) {
        SCOPED_TRACE(pause ? "pause" : "abort");
        HttpTestAnswer slow = HttpTestAnswer::Partial(big, 0);
        slow.bytesPerSecond = 400'000;
        server.Enqueue(slow);
        Make(0, 0, {}, pause ? "paused" : "aborted");
        PauseOrAbortMidway(*part, *watch, pause, big);
    }

    // A part downloader that is not running reports at once.
    Make(0, 0, {}, "idle");
    ASSERT_TRUE(WriteWholeFile(part->FileName, "kept until now"));
    part->Abort();
    EXPECT_EQ(watch->states, States{pdsAborted});
    EXPECT_FALSE(QFile::exists(part->FileName));
}

TEST_F(HttpPartTest, DestroyedFromInsideItsOwnChange)
{
    HttpTestAnswer slow = HttpTestAnswer::Partial(Pattern(200'000), 0);
    slow.bytesPerSecond = 400'000;
    const HttpTestAnswer refusal = HttpTestAnswer::Status(401, "Unauthorized", "WWW-Authenticate: Basic realm=\"r\"\r\n");
    struct Case {
        TPartDownloaderState target;
        HttpTestAnswer answer;
        qint64 end;
        TPartDownloaderState pauseOrAbortAt; // pdsReserved: neither
    } cases[] = {
        {pdsGettingFileInfo, HttpTestAnswer::Partial(Content, 0), 0, pdsReserved},
        {pdsResumeInfoKnown, HttpTestAnswer::Partial(Content, 0), 0, pdsReserved},
        {pdsFileSizeKnown, HttpTestAnswer::Partial(Content, 0), 0, pdsReserved},
        {pdsDownloading, slow, 0, pdsReserved},
        {pdsEndReached, HttpTestAnswer::Partial(Content, 0), 999, pdsReserved},
        {pdsPartDone, HttpTestAnswer::Partial(Content, 0), 0, pdsReserved},
        {pdsError, HttpTestAnswer::Status(404, "Not Found", {}, "gone"), 0, pdsReserved},
        {pdsAuthRequired, refusal, 0, pdsReserved},
        {pdsPaused, slow, 0, pdsDownloading},
        {pdsAborted, slow, 0, pdsDownloading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StateName(c.target));
        // Not a queue: a part destroyed before it asked leaves its answer unused.
        server.Handler = [&](const QByteArray&) { return c.answer; };
        Make(0, c.end, {}, StateName(c.target));
        DestroyInsideReport(*part, *watch, c.target, c.pauseOrAbortAt, [&] { part.reset(); });
        EXPECT_TRUE(ProcessEventsUntil([&] { return server.OpenConnections() == 0; }));
    }
}

// A browser's session goes only to the site the browser named: over the same scheme,
// to the same host, also after a redirect that comes back.
TEST_F(HttpPartTest, TheBrowserSessionGoesOnlyToItsSite)
{
    HttpTestServer other;
    ASSERT_TRUE(other.Listen());
    const QByteArray elsewhere = QStringLiteral("http://localhost:%1/file.bin").arg(other.Port()).toUtf8();
    const QByteArray session = "Range: bytes=0-\r\nReferer: http://127.0.0.1/page\r\nCookie: sid=42; a=b\r\n\r\n";
    Make(0, 0, server.Url("dl/file.bin"));
    part->Browser = MakeBrowserRequest(TUrl(server.Url("dl/file.bin")), "http://127.0.0.1/page", "sid=42; a=b",
                                       "Agent/2.0", "");
    server.Enqueue(Redirect("/moved/file.bin"));
    server.Enqueue(Redirect(elsewhere));
    other.Enqueue(Redirect(server.Url("back/file.bin").toUtf8()));
    server.Enqueue(HttpTestAnswer::Partial(Content, 0));
    ASSERT_TRUE(Run());
    EXPECT_EQ(part->State, pdsPartDone);
    ASSERT_EQ(server.Requests().size(), 3);
    ASSERT_EQ(other.Requests().size(), 1);
    for (const QByteArray& request : server.Requests()) {
        EXPECT_TRUE(request.endsWith(session)) << request.constData();
        EXPECT_TRUE(request.contains("\r\nUser-Agent: Agent/2.0\r\n")) << request.constData();
    }
    EXPECT_EQ(other.Requests()[0], "GET /file.bin HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Corvane\r\nHost: localhost:"
                                       + QByteArray::number(other.Port()) + "\r\nRange: bytes=0-\r\n\r\n");
}
