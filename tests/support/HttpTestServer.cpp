/*
 * Runs the scripted HTTP server. A QTcpServer subclass accepts plain or TLS sockets and wraps each
 * in a Connection. The Connection collects the request head, records it, and asks Next for an
 * answer: the queue first, then the Handler, else 404. The answer's flags decide how it is played:
 * closed without a reply, stalled before or after the head, cut short, paced at a byte rate, or
 * ended with a TCP reset. HttpTestAnswer's builders make the head and body, adding Content-Length
 * when the headers name neither it nor Transfer-Encoding.
 */
#include "tests/support/HttpTestServer.h"

#include "tests/support/EventLoop.h"
#include "tests/support/TestCertificates.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {
constexpr qsizetype MaxRequestHead = 1024 * 1024;

// Accepts plain or TLS connections; a TLS socket is handed out before its handshake.
class Listener : public QTcpServer {
public:
    Listener(bool tls, TTestCertificate certificate)
        : tls(tls)
        , certificate(certificate)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket* socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        if (auto* secure = qobject_cast<QSslSocket*>(socket)) {
            const TestCertificates& certificates = TestCertificates::Shared();
            // The certificate and key come from the shared test certificates, and the key is read
            // as an EC key.
            secure->setLocalCertificate(QSslCertificate::fromPath(certificates.CertificateFile(certificate)).value(0));
            QFile key(certificates.KeyFile(certificate));
            key.open(QIODevice::ReadOnly);
            secure->setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
            secure->startServerEncryption();
        }
        // The socket's parent is the listener, so the socket and its Connection go when the
        // listener is destroyed.
        addPendingConnection(socket);
    }

private:
    bool tls;
    TTestCertificate certificate;
};

bool HasHeader(const QByteArray& headers, const QByteArray& name)
{
    // Matches the header name case-insensitively at the start of the block or after a line feed,
    // so "X-Content-Length:" does not count as Content-Length.
    return headers.toLower().contains("\n" + name.toLower() + ":") || headers.toLower().startsWith(name.toLower() + ":");
}
}

// Reads N from a "Range: bytes=N-" header that follows a CRLF in exactly this case, and returns 0
// without one. "Range: bytes=100-199" gives 100.
qint64 RequestedRangeStart(const QByteArray& request)
{
    const QByteArray marker = "\r\nRange: bytes=";
    const qsizetype at = request.indexOf(marker);
    if (at < 0)
        return 0;
    const qsizetype from = at + marker.size();
    return request.mid(from, request.indexOf('-', from) - from).toLongLong();
}

HttpTestAnswer HttpTestAnswer::Status(int code, const QByteArray& reason, const QByteArray& headers,
                                      const QByteArray& body)
{
    HttpTestAnswer answer;
    // An empty reason leaves only the code, as in "HTTP/1.1 204\r\n". The headers must each end in
    // CRLF, because the blank line closing the head is added only when sent.
    answer.head = "HTTP/1.1 " + QByteArray::number(code) + (reason.isEmpty() ? "" : " " + reason) + "\r\n" + headers;
    if (!HasHeader(headers, "Content-Length") && !HasHeader(headers, "Transfer-Encoding"))
        answer.head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    answer.body = body;
    return answer;
}

HttpTestAnswer HttpTestAnswer::Partial(const QByteArray& file, qint64 from)
{
    // A 10-byte file from 4 gives "Content-Range: bytes 4-9/10" and a 6-byte body.
    const QByteArray range = "Content-Range: bytes " + QByteArray::number(from) + "-"
        + QByteArray::number(file.size() - 1) + "/" + QByteArray::number(file.size()) + "\r\n";
    return Status(206, "Partial Content", range, file.mid(from));
}

HttpTestAnswer HttpTestAnswer::Chunked(const QByteArray& body, int chunkSize, const QByteArray& trailer)
{
    HttpTestAnswer answer = Status(200, "OK", "Transfer-Encoding: chunked\r\n");
    for (qsizetype at = 0; at < body.size(); at += chunkSize) {
        const QByteArray chunk = body.mid(at, chunkSize);
        // Each chunk is its size in hex, CRLF, the data, CRLF. A 20-byte body with chunkSize 16
        // gives chunks "10" and "4", then the zero chunk, the trailer and a final CRLF.
        answer.body += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    answer.body += "0\r\n" + trailer + "\r\n";
    return answer;
}

// One accepted connection: reads the request head, then plays its answer.
class HttpTestServer::Connection : public QObject {
public:
    // The Connection is a child of the socket, so deleting the socket deletes it too.
    Connection(HttpTestServer* owner, QTcpSocket* socket)
        : QObject(socket)
        , owner(owner)
        , socket(socket)
    {
        // openConnections counts live connections; acceptedConnections counts every one ever
        // taken.
        ++owner->openConnections;
        ++owner->acceptedConnections;
        connect(socket, &QIODevice::readyRead, this, [this] { Read(); });
        connect(socket, &QAbstractSocket::disconnected, this, [this] { Gone(); });
        connect(&pace, &QTimer::timeout, this, [this] { SendSome(); });
    }

private:
    void Read()
    {
        // Only one answer per connection: after the first head, later bytes such as a body or a
        // pipelined request are read and discarded.
        if (answered) {
            socket->readAll();
            return;
        }
        received += socket->readAll();
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0) {
            // A head that grows past 1 MiB without its blank line aborts the connection.
            if (received.size() > MaxRequestHead)
                socket->abort();
            return;
        }
        answered = true;
        // The recorded request is the head through its blank line; any body bytes after it are not
        // kept.
        const QByteArray request = received.left(end + 4);
        owner->requests.append(request);
        answer = owner->Next(request);
        if (answer.closeWithoutAnswer) {
            socket->disconnectFromHost();
            return;
        }
        // A stall writes nothing further and leaves the socket open.
        if (answer.stallBeforeHead)
            return;
        socket->write(answer.head + "\r\n");
        if (answer.stallAfterHead)
            return;
        // limit is the body size, cut to the smaller of dropAfter and stallAfter where set (>= 0).
        // A 1000-byte body with dropAfter 300 sends 300 bytes.
        limit = answer.body.size();
        for (const qint64 cut : {answer.dropAfter, answer.stallAfter})
            if (cut >= 0)
                limit = qMin(limit, cut);
        if (answer.bytesPerSecond > 0) {
            // Paced sending ticks every 10 ms.
            pace.start(10);
            return;
        }
        socket->write(answer.body.constData(), limit);
        sent = limit;
        End();
    }

    void SendSome()
    {
        // At 100 ticks a second each tick sends bytesPerSecond/100 bytes, at least 1; 5000 bytes
        // per second sends 50 bytes a tick.
        const qint64 step = qMax<qint64>(1, answer.bytesPerSecond / 100);
        const qint64 size = qMin(step, limit - sent);
        socket->write(answer.body.constData() + sent, size);
        sent += size;
        if (sent >= limit) {
            pace.stop();
            End();
        }
    }

    void End()
    {
        // With stallAfter set, the connection stays open after its bytes, so the client keeps
        // waiting.
        if (answer.stallAfter >= 0)
            return;
        if (!answer.reset) {
            socket->disconnectFromHost();
            return;
        }
        // A reset throws away what the kernel has not sent yet, so wait until the peer
        // has acknowledged every byte before sending it.
        connect(&pace, &QTimer::timeout, this, [this] { ResetWhenSent(); });
        // The reset check reuses the pace timer at a 1 ms interval.
        pace.start(1);
    }

    void ResetWhenSent()
    {
        socket->flush();
        int unsent = 0;
        // SIOCOUTQ reports the bytes still in the kernel send queue. The reset waits until both
        // Qt's buffer and that queue are empty, and tries again on the next tick if the ioctl
        // fails.
        if (socket->bytesToWrite() > 0 || ioctl(int(socket->socketDescriptor()), SIOCOUTQ, &unsent) != 0 || unsent > 0)
            return;
        pace.stop();
        // Linger on with a zero timeout makes the close send an RST instead of a FIN.
        const linger abrupt{1, 0};
        setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        socket->abort();
        // Gone returns at once on a second call, so the open count drops only once even if abort
        // also emits disconnected.
        Gone();
    }

    void Gone()
    {
        if (gone)
            return;
        gone = true;
        --owner->openConnections;
        // Deleting the socket later takes this Connection with it as the socket's child.
        socket->deleteLater();
    }

    HttpTestServer* owner;
    QTcpSocket* socket;
    QByteArray received;
    bool answered = false;
    bool gone = false;
    HttpTestAnswer answer;
    qint64 limit = 0;
    qint64 sent = 0;
    QTimer pace;
};

HttpTestServer::HttpTestServer(bool tls, TTestCertificate certificate)
    : tls(tls)
    , server(new Listener(tls, certificate))
{
    // Takes every pending socket on each signal, not just one.
    connect(server.get(), &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server->nextPendingConnection())
            Accept(socket);
    });
}

HttpTestServer::~HttpTestServer()
{
    // The connections live under the listener and go with it, while we still exist.
    server.reset();
}

bool HttpTestServer::Listen()
{
    // TLS needs the certificates generated first; if that fails, the server does not listen.
    if (tls && !TestCertificates::Shared().Generate())
        return false;
    return server->listen(QHostAddress::LocalHost, 0);
}

quint16 HttpTestServer::Port() const
{
    return server->serverPort();
}

QString HttpTestServer::Url(const QString& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2/%3").arg(tls ? "https" : "http").arg(Port()).arg(path);
}

void HttpTestServer::Accept(QTcpSocket* socket)
{
    // The Connection is owned by the socket it is parented to.
    new Connection(this, socket);
}

HttpTestAnswer HttpTestServer::Next(const QByteArray& request)
{
    // Queued answers are served first, in order, then the Handler, then 404.
    if (!queue.isEmpty())
        return queue.takeFirst();
    if (Handler)
        return Handler(request);
    return HttpTestAnswer::Status(404, "Not Found");
}

bool HttpTestServer::WaitForRequests(int count, int timeoutMs) const
{
    // Counts every request recorded since the server began, not only those after this call.
    return ProcessEventsUntil([&] { return requests.size() >= count; }, timeoutMs);
}
