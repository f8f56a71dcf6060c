/*
 * Tests the HTTP client through the HttpFetch helper against a local HttpTestServer that queues
 * canned answers and records each raw request. The tests cover the exact request bytes for direct,
 * proxied and TLS requests, the order of the client's events, and body delivery for plain,
 * chunked, cut-short, stalled and throttled answers. They also cover the error codes for failures
 * before any answer arrives, and aborting or deleting the client from inside each callback. Each
 * fixture instance starts its server in SetUp, and tests that reuse one HttpFetch across loop
 * iterations reset its body buffer themselves.
 */
#include "tests/platform/net/HttpFetch.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestCertificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {
// Gives the Base64 text of a NUL-terminated string, so the tests can build the expected Basic
// credentials, for example Base64("proxy:pass") for the Proxy-Authorization line.
QByteArray Base64(const char* text)
{
    return QByteArray(text).toBase64();
}

// Each test gets a temporary home, a listening test server and one HttpFetch whose client and
// captured body carry over between the runs inside a test.
class HttpClientTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // The server must already be listening before any test asks for its URL or port.
        ASSERT_TRUE(server.Listen());
    }
    // The server port as decimal text, spliced into the expected Host lines.
    QByteArray Port() const { return QByteArray::number(server.Port()); }

    HttpTestServer server;
    HttpFetch fetch;
};

// Builds a deterministic byte pattern used to check that body bytes arrive complete and in place:
// i = 1 gives 7, and i = 251 gives (1757 + 1) & 0xff = 222. The i / 251 term stops the sequence
// from repeating every 256 bytes, so a block that is shifted or dropped does not compare equal by
// chance.
QByteArray Pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}
}

TEST_F(HttpClientTest, SendsTheRequestLinesInOrderByteForByte)
{
    struct Case {
        const char* name;
        THttpRequest request;
        QByteArray expected;
    };
    THttpRequest direct = Request(server.Url("dir/file.zip?x=1&y=a%20b#part"));
    // 5368709120 is beyond 32 bits, so this case checks that the Range start survives as a 64-bit
    // number. The path holds a space and a non-ASCII letter, which must appear percent-encoded as
    // UTF-8 (%C3%BC).
    THttpRequest credentials = Request(server.Url("a b/\u00fc.zip"), 5368709120LL);
    credentials.User = "alice";
    // The password itself contains a colon. Basic credentials are user:password joined by the
    // first colon, so the encoded text is "alice:s3cret:x".
    credentials.Password = "s3cret:x";
    // With the test server as the proxy the request line names any host we like.
    THttpRequest proxied = Request("http://files.example:80/f?q=1");
    proxied.ProxyHost = "127.0.0.1";
    proxied.ProxyPort = server.Port();
    // The user information in this URL must not reach the wire. The explicit User "site" with an
    // empty password is sent instead, as "site:".
    THttpRequest proxiedUsers = Request("http://user:pw@files.example:8080/f", 1000);
    proxiedUsers.ProxyHost = "127.0.0.1";
    proxiedUsers.ProxyPort = server.Port();
    proxiedUsers.ProxyUser = "proxy";
    proxiedUsers.ProxyPassword = "pass";
    proxiedUsers.User = "site";
    // Expected requests are HTTP/1.0 lines in a fixed header order: Accept, User-Agent, Host, then
    // any Authorization, Proxy-Authorization, and Range. Through a proxy the request line carries
    // the absolute URL, and port 80 is left out of both that URL and Host.
    const Case cases[] = {
        {"direct, query kept, fragment dropped", direct,
         "GET /dir/file.zip?x=1&y=a%20b HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Corvane\r\nHost: 127.0.0.1:" + Port()
             + "\r\nRange: bytes=0-\r\n\r\n"},
        {"credentials, 64-bit range, encoded path", credentials,
         "GET /a%20b/%C3%BC.zip HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Corvane\r\nHost: 127.0.0.1:" + Port()
             + "\r\nAuthorization: Basic " + Base64("alice:s3cret:x") + "\r\nRange: bytes=5368709120-\r\n\r\n"},
        {"proxy, default port left out", proxied,
         "GET http://files.example/f?q=1 HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Corvane\r\nHost: files.example\r\n"
         "Range: bytes=0-\r\n\r\n"},
        {"proxy with its user, URL's user information not sent", proxiedUsers,
         "GET http://files.example:8080/f HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Corvane\r\nHost: files.example:8080\r\n"
         "Authorization: Basic " + Base64("site:") + "\r\nProxy-Authorization: Basic " + Base64("proxy:pass")
             + "\r\nRange: bytes=1000-\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own queued answer, because the server answers one request per queued
        // entry.
        server.Enqueue(HttpTestAnswer::Ok("x"));
        ASSERT_TRUE(fetch.Run(c.request));
        EXPECT_EQ(fetch.code, httpOk) << fetch.text.toStdString();
        // last() picks the request this iteration sent, since Requests() keeps every request the
        // server has seen.
        EXPECT_EQ(server.Requests().last(), c.expected);
    }
}

TEST_F(HttpClientTest, HttpsRequestGoesInsideTlsWithTheSameLines)
{
    // The true argument makes this a TLS server, whose certificate comes from the shared test
    // certificates. Listen fails if those could not be made, so their error is printed.
    HttpTestServer secure(true);
    ASSERT_TRUE(secure.Listen()) << TestCertificates::Shared().Error().toStdString();
    // Points the TLS layer at the test CA file only for this one fetch, so the certificate of the
    // local server is accepted. The variable is removed right after the run.
    setenv("SSL_CERT_FILE", TestCertificates::Shared().CaFile().toLocal8Bit().constData(), 1);
    // Partial("0123456789", 4) answers from offset 4, so the client asks with "Range: bytes=4-"
    // and the stored body is "456789".
    secure.Enqueue(HttpTestAnswer::Partial("0123456789", 4));
    ASSERT_TRUE(fetch.Run(Request(secure.Url("s.bin"), 4)));
    unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(fetch.code, httpOk) << fetch.text.toStdString();
    EXPECT_EQ(secure.Requests().value(0), "GET /s.bin HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Corvane\r\nHost: 127.0.0.1:"
                  + QByteArray::number(secure.Port()) + "\r\nRange: bytes=4-\r\n\r\n");
    EXPECT_EQ(fetch.body.data(), "456789");
}

TEST_F(HttpClientTest, HttpsThroughAProxyAsksForATunnelAndAProxyRefusalIsTheProxys)
{
    // An https URL through a proxy needs a CONNECT tunnel, so the first request names
    // files.example:443 with the default TLS port spelled out, and carries only Host and
    // Proxy-Authorization.
    THttpRequest request = Request("https://files.example/f.iso");
    request.ProxyHost = "127.0.0.1";
    request.ProxyPort = server.Port();
    request.ProxyUser = "proxy";
    request.ProxyPassword = "pass";
    server.Enqueue(HttpTestAnswer::Status(407, "Proxy Authentication Required",
                                          "Proxy-Authenticate: Basic realm=\"p\"\r\n", "denied"));
    ASSERT_TRUE(fetch.Run(request));
    EXPECT_EQ(server.Requests().value(0), "CONNECT files.example:443 HTTP/1.0\r\nHost: files.example:443\r\n"
                                          "Proxy-Authorization: Basic " + Base64("proxy:pass") + "\r\n\r\n");
    // A refusal by the proxy gets its own code, distinct from an answer about the file, while
    // StatusCode still reports the proxy's 407 and the text quotes its status line.
    EXPECT_EQ(fetch.code, httpProxyRefused) << "no answer about the file";
    EXPECT_TRUE(fetch.text.contains("407 Proxy Authentication Required")) << fetch.text.toStdString();
    EXPECT_EQ(fetch.client.StatusCode(), 407);
    // No "begin" event means the proxy's answer is never presented as the file's headers, and
    // nothing reaches the body stream.
    EXPECT_EQ(fetch.Count("begin"), 0);
    EXPECT_TRUE(fetch.body.data().isEmpty());
}

TEST_F(HttpClientTest, EventsComeInOrderAndTheAnswerIsReadableAtHeaderEnd)
{
    // The body is 300,000 bytes so that it arrives in many blocks after the header events.
    const QByteArray body = Pattern(300'000);
    server.Enqueue(HttpTestAnswer::Status(206, "Partial Content",
                                          "Content-Range: bytes 0-299999/300000\r\nAccept-Ranges: bytes\r\n"
                                          "WWW-Authenticate: Basic realm=\"a\"\r\nWWW-Authenticate: Digest x\r\n",
                                          body));
    bool checked = false;
    // Replacing OnHeaderEnd means this lambda records "end" itself, which keeps the event list
    // complete. It also checks that status, length and headers are already readable at that point,
    // before any body data.
    fetch.client.OnHeaderEnd = [&] {
        fetch.events << "end";
        checked = true;
        EXPECT_EQ(fetch.client.StatusCode(), 206);
        EXPECT_EQ(fetch.client.ContentLength(), 300'000);
        // Header lookup ignores case: "content-range" finds the Content-Range line.
        EXPECT_EQ(fetch.client.Header("content-range"), "bytes 0-299999/300000");
        // Repeated headers keep every value in arrival order; Header() alone would give one of
        // them.
        EXPECT_EQ(fetch.client.HeaderValues("WWW-Authenticate"), QList<QByteArray>({"Basic realm=\"a\"", "Digest x"}));
        // Five headers: the four queued ones plus the Content-Length the test server adds, which
        // shows up as the last header line below.
        EXPECT_EQ(fetch.client.Headers().size(), 5);
    };
    ASSERT_TRUE(fetch.Run(Request(server.Url())));
    EXPECT_TRUE(checked);
    // The first eight events are connect, header begin, the status line and five header lines;
    // "end" follows at index 8, then data events, then exactly one completion.
    EXPECT_EQ(fetch.events.mid(0, 8),
              QStringList({"connected", "begin", "line HTTP/1.1 206 Partial Content",
                           "line Content-Range: bytes 0-299999/300000", "line Accept-Ranges: bytes",
                           "line WWW-Authenticate: Basic realm=\"a\"", "line WWW-Authenticate: Digest x",
                           "line Content-Length: 300000"}));
    EXPECT_EQ(fetch.events.value(8), "end");
    EXPECT_EQ(fetch.events.last(), "done 0");
    EXPECT_EQ(fetch.Count("done"), 1);
    EXPECT_EQ(fetch.body.data(), body);
    EXPECT_EQ(fetch.client.ReceivedCount(), 300'000);
    EXPECT_TRUE(fetch.client.BodyComplete());
    EXPECT_FALSE(fetch.client.Busy());
}

TEST_F(HttpClientTest, ChunkedAnswerIsDecodedIntoTheStream)
{
    const QByteArray body = Pattern(100'000);
    // The X-Trailer line goes after the last chunk and must not end up in the stored body.
    server.Enqueue(HttpTestAnswer::Chunked(body, 777, "X-Trailer: 1\r\n"));
    ASSERT_TRUE(fetch.Run(Request(server.Url())));
    EXPECT_EQ(fetch.code, httpOk) << fetch.text.toStdString();
    EXPECT_EQ(fetch.body.data().size(), body.size());
    // The comparison is wrapped in EXPECT_TRUE so a mismatch does not print two 100,000-byte
    // arrays.
    EXPECT_TRUE(fetch.body.data() == body);
    EXPECT_TRUE(fetch.client.BodyComplete());
    // A chunked answer has no Content-Length, so the length stays -1 and completeness comes from
    // the final chunk.
    EXPECT_EQ(fetch.client.ContentLength(), -1);
}

TEST_F(HttpClientTest, OverlongHeaderEndsTheRequestWithAnError)
{
    for (const QByteArray& head : {"HTTP/1.0 200 OK\r\nX: " + QByteArray(MaxHeaderLineLength + 10, 'a') + "\r\n",
                                   "HTTP/1.0 200 OK\r\n" + QByteArray("X: y\r\n").repeated(MaxHeaderLines + 1)}) {
        server.Enqueue({head, "body"});
        ASSERT_TRUE(fetch.Run(Request(server.Url())));
        EXPECT_EQ(fetch.code, httpProtocolError);
        EXPECT_TRUE(fetch.text.contains("header")) << fetch.text.toStdString();
        EXPECT_EQ(fetch.Count("end"), 0);
        EXPECT_TRUE(fetch.body.data().isEmpty());
    }
}

TEST_F(HttpClientTest, AnswerCutShortIsCountedShort)
{
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        // The shared body buffer is emptied and rewound, so each iteration's comparison sees only
        // its own bytes.
        fetch.body.buffer().clear();
        fetch.body.seek(0);
        HttpTestAnswer answer = HttpTestAnswer::Ok(Pattern(200'000));
        // The server sends 70,000 of the 200,000 body bytes, then closes the socket or resets it.
        answer.dropAfter = 70'000;
        answer.reset = reset;
        server.Enqueue(answer);
        ASSERT_TRUE(fetch.Run(Request(server.Url())));
        // A short body still completes with httpOk. The caller sees the shortfall by comparing
        // ReceivedCount (70,000) with ContentLength (200,000), and through BodyComplete being
        // false.
        EXPECT_EQ(fetch.code, httpOk) << "the connection ended; completeness is for the caller to count";
        EXPECT_EQ(fetch.client.ContentLength(), 200'000);
        EXPECT_EQ(fetch.client.ReceivedCount(), 70'000);
        EXPECT_FALSE(fetch.client.BodyComplete());
        EXPECT_TRUE(fetch.body.data() == Pattern(200'000).left(70'000));
    }
}

TEST_F(HttpClientTest, StalledAnswersEndWithAbort)
{
    for (bool afterHead : {false, true}) {
        SCOPED_TRACE(afterHead ? "after head" : "before head");
        HttpTestAnswer answer = HttpTestAnswer::Ok("never");
        answer.stallBeforeHead = !afterHead;
        answer.stallAfterHead = afterHead;
        server.Enqueue(answer);
        // The request count is taken before Start so the wait below waits for exactly this
        // iteration's request.
        const int requests = int(server.Requests().size());
        fetch.Start(Request(server.Url()));
        ASSERT_TRUE(server.WaitForRequests(requests + 1));
        // A stall before the head must leave no "end"; a stall after it must give exactly one
        // "end", so Abort lands at the intended point.
        ASSERT_TRUE(ProcessEventsUntil([&] { return fetch.Count("end") == (afterHead ? 1 : 0); }));
        EXPECT_FALSE(fetch.done);
        fetch.client.Abort();
        // Completion must not be reported from inside Abort, because a callback running inside the
        // caller's own Abort call would re-enter it.
        EXPECT_FALSE(fetch.done) << "completion comes from the event loop, not from inside Abort";
        ASSERT_TRUE(fetch.Wait());
        EXPECT_EQ(fetch.code, httpAborted);
        // Abort must also close the socket, which the server sees as its open connection count
        // dropping to zero.
        EXPECT_TRUE(ProcessEventsUntil([&] { return server.OpenConnections() == 0; })) << "the socket is closed";
        EXPECT_EQ(fetch.Count("done"), 1);
    }
}

TEST_F(HttpClientTest, FailuresBeforeAnAnswer)
{
    QTcpServer closed;
    // Listening on port 0 takes a free port; closing the listener again leaves a port that most
    // likely refuses connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 unused = closed.serverPort();
    closed.close();
    THttpRequest badAgent = Request(server.Url());
    // A user agent holding CR LF would inject an extra header line, so the request is rejected
    // before anything is sent.
    badAgent.UserAgent = "Corvane\r\nX-Injected: 1";
    THttpRequest noProxyPort = Request(server.Url());
    noProxyPort.ProxyHost = "127.0.0.1";
    struct Case {
        const char* name;
        THttpRequest request;
        int code;
    } cases[] = {
        {"refused", Request(QStringLiteral("http://127.0.0.1:%1/f").arg(unused)), httpConnectionRefused},
        {"unknown host", Request("http://no-such-host.invalid/f"), httpConnectFailed},
        {"not http", Request("ftp://127.0.0.1/f"), httpBadRequest},
        {"header injection", badAgent, httpBadRequest},
        {"proxy without port", noProxyPort, httpBadRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fetch.Run(c.request));
        EXPECT_EQ(fetch.code, c.code);
        EXPECT_FALSE(fetch.text.isEmpty());
    }
    // None of these cases may put bytes on the wire; the only reachable server has recorded no
    // request.
    EXPECT_TRUE(server.Requests().isEmpty()) << "nothing bad reached the wire";
}

TEST_F(HttpClientTest, ClosingWithoutAnAnswerIsAFailure)
{
    HttpTestAnswer nothing;
    // The server accepts the connection, reads the request and closes without a status line, which
    // is a protocol error with no header events at all.
    nothing.closeWithoutAnswer = true;
    server.Enqueue(nothing);
    ASSERT_TRUE(fetch.Run(Request(server.Url())));
    EXPECT_EQ(fetch.code, httpProtocolError);
    EXPECT_EQ(fetch.Count("begin"), 0);
}

TEST_F(HttpClientTest, StreamThatRefusesDataFailsTheRequest)
{
    const QString path = Path("read-only");
    ASSERT_TRUE(WriteWholeFile(path, ""));
    QFile file(path);
    // A file opened read-only refuses writes, so the first body block cannot be stored and the
    // request fails with httpWriteFailed.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    THttpRequest request = Request(server.Url());
    request.ReceiveStream = &file;
    server.Enqueue(HttpTestAnswer::Ok("data"));
    ASSERT_TRUE(fetch.Run(request));
    EXPECT_EQ(fetch.code, httpWriteFailed);
    EXPECT_EQ(fetch.Count("data"), 0) << "a block that was not stored is not reported";
}

TEST_F(HttpClientTest, GetFromTheCompletionStartsTheNextRequest)
{
    server.Enqueue(HttpTestAnswer::Status(302, "Found", "Location: /second\r\n"));
    server.Enqueue(HttpTestAnswer::Ok("second"));
    int done = 0;
    // Calling Get from inside OnRequestDone must start a new request on the same client; the
    // counter stops after the second completion so no third request is made.
    fetch.client.OnRequestDone = [&](int, const QString&) {
        if (++done > 1)
            return;
        // Location() is "/second"; mid(1) drops the leading slash because server.Url adds its own.
        // ReceiveStream is set again since this is a fresh request object.
        THttpRequest next = Request(server.Url(QString::fromLatin1(fetch.client.Location().mid(1))));
        next.ReceiveStream = &fetch.body;
        fetch.client.Get(next);
    };
    fetch.Start(Request(server.Url("first")));
    ASSERT_TRUE(ProcessEventsUntil([&] { return done == 2; }));
    EXPECT_EQ(server.Requests().value(1).left(16), "GET /second HTTP");
    EXPECT_EQ(fetch.body.data(), "second");
}

namespace {
// Names the client callbacks in the order they fire, so a test can pick the one in which to act.
enum class Event { SessionConnected, HeaderBegin, HeaderData, HeaderEnd, DocData, RequestDone };
}

// The part downloader aborts, restarts or frees its client from inside any event.
TEST_F(HttpClientTest, AbortOrDestroyFromInsideEachEvent)
{
    // 600,000 bytes make the body still in flight when DocData fires, so an abort there cuts a
    // live transfer.
    const QByteArray body = Pattern(600'000);
    for (Event target : {Event::SessionConnected, Event::HeaderBegin, Event::HeaderData, Event::HeaderEnd,
                         Event::DocData, Event::RequestDone}) {
        for (bool destroy : {false, true}) {
            SCOPED_TRACE(testing::Message() << "event " << int(target) << (destroy ? " destroy" : " abort"));
            // Made on the heap so a handler can delete it; after deletion the pointer is nulled,
            // and the delete at the end of the loop is then a no-op.
            auto* client = new THttpClient;
            QStringList events;
            bool acted = false;
            // Logs every event and acts only at the first occurrence of the target. HeaderData and
            // DocData fire repeatedly, and acted stops a second action.
            auto seen = [&](Event event, const QString& name) {
                events << name;
                if (event != target || acted)
                    return;
                acted = true;
                events << "ACT";
                if (destroy) {
                    delete client;
                    client = nullptr;
                } else {
                    client->Abort();
                }
            };
            client->OnSessionConnected = [&] { seen(Event::SessionConnected, "connected"); };
            client->OnHeaderBegin = [&] { seen(Event::HeaderBegin, "begin"); };
            client->OnHeaderData = [&](const QByteArray&) { seen(Event::HeaderData, "line"); };
            client->OnHeaderEnd = [&] { seen(Event::HeaderEnd, "end"); };
            client->OnDocData = [&](const char*, qint64) { seen(Event::DocData, "data"); };
            client->OnRequestDone = [&](int code, const QString&) { seen(Event::RequestDone, QStringLiteral("done %1").arg(code)); };
            QBuffer stream;
            stream.open(QIODevice::WriteOnly);
            THttpRequest request = Request(server.Url());
            request.ReceiveStream = &stream;
            server.Enqueue(HttpTestAnswer::Ok(body));
            client->Get(request);
            // The wait ends once the action happened, the server sees no open connection, and, for
            // an abort, a completion was logged. A deleted client may never report one.
            ASSERT_TRUE(ProcessEventsUntil([&] {
                return acted && server.OpenConnections() == 0 && (destroy || !events.filter("done").isEmpty());
            }));
            // One more pass of the event loop lets any late, queued callback show up before the
            // check.
            QCoreApplication::processEvents();
            const QStringList after = events.mid(events.indexOf("ACT") + 1);
            // After a delete, or an act inside the completion itself, no further event may fire.
            // Any other abort yields exactly one completion, with code 3.
            if (destroy || target == Event::RequestDone)
                EXPECT_TRUE(after.isEmpty()) << after.join(", ").toStdString();
            else
                EXPECT_EQ(after, QStringList({"done 3"}));
            delete client;
        }
    }
}

TEST_F(HttpClientTest, ThrottledAnswerArrivesWholeInManyBlocks)
{
    HttpTestAnswer answer = HttpTestAnswer::Ok(Pattern(40'000));
    // At 200,000 bytes per second, 40,000 bytes take about 200 ms; the check allows 150 ms for
    // timer slack.
    answer.bytesPerSecond = 200'000;
    server.Enqueue(answer);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(fetch.Run(Request(server.Url())));
    EXPECT_GE(clock.elapsed(), 150) << "the server paces its sending";
    // Paced sending gives many separate reads, so at least ten data blocks are expected.
    EXPECT_GE(fetch.Count("data"), 10);
    EXPECT_TRUE(fetch.body.data() == Pattern(40'000));
}
