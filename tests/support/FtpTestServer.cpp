/*
 * Runs the scriptable FTP server on Qt sockets. The listener makes one FtpTestSession per control
 * socket and greets it. Each session splits incoming bytes into lines and passes each one to a
 * registered handler or to Default. Transfers go through WithData, which queues callbacks until a
 * data socket exists, either accepted on the session's passive listener or dialled to the
 * PORT/EPRT address; DataReady then runs the queue. The server owns the sessions and the state
 * they share (files, handlers, the command log and the reply switches), and sessions are only
 * destroyed with the server.
 */
#include "tests/support/FtpTestServer.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// Long enough for the client to have read one piece before the next arrives.
constexpr int PiecePauseMs = 30;
}

FtpTestSession::FtpTestSession(FtpTestServer& server, QTcpSocket* control)
    : m_server(server), m_control(control)
{
    // Low delay turns off Nagle's algorithm, so small replies such as SendPieces' parts leave at
    // once instead of being merged.
    m_control->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The connection's context is m_control, so it ends with the socket deleted in the destructor.
    QObject::connect(m_control, &QTcpSocket::readyRead, m_control, [this] { ReadCommands(); });
}

FtpTestSession::~FtpTestSession()
{
    delete m_data;
    delete m_passive;
    delete m_control;
}

void FtpTestSession::Send(const QByteArray& bytes)
{
    // Writes on a socket that is no longer connected are dropped, so a handler can still call Send
    // after Close.
    if (m_control->state() == QAbstractSocket::ConnectedState)
        m_control->write(bytes);
}

void FtpTestSession::SendPieces(QList<QByteArray> pieces)
{
    if (pieces.isEmpty())
        return;
    Send(pieces.takeFirst());
    // Flushing pushes the piece out now, so the pause separates it on the wire from the next
    // piece.
    m_control->flush();
    // The timer's context is m_control, so the remaining pieces stop if the control socket is
    // deleted; the lambda holds its own copy of the rest of the list.
    if (!pieces.isEmpty())
        QTimer::singleShot(PiecePauseMs, m_control, [this, pieces] { SendPieces(pieces); });
}

void FtpTestSession::Later(int ms, std::function<void()> then)
{
    QTimer::singleShot(ms, m_control, std::move(then));
}

void FtpTestSession::Close()
{
    m_control->disconnectFromHost();
}

void FtpTestSession::ReadCommands()
{
    m_pending += m_control->readAll();
    // Only complete lines are handled, and a partial line waits in m_pending for more bytes. Both
    // "\r\n" and a bare "\n" end a line.
    for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
        QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        Command(line);
    }
}

void FtpTestSession::Command(const QByteArray& line)
{
    // The raw line is logged before dispatch, including lines that end up answered with 502 or
    // 501.
    m_server.m_commands.append(line);
    const qsizetype blank = line.indexOf(' ');
    // Verbs match case-insensitively through toUpper while the argument keeps its case, so "retr
    // File.bin" runs RETR with "File.bin".
    const QByteArray verb = (blank < 0 ? line : line.left(blank)).toUpper();
    const QByteArray argument = blank < 0 ? QByteArray() : line.mid(blank + 1);
    const auto handler = m_server.m_handlers.constFind(verb);
    if (handler != m_server.m_handlers.constEnd())
        (*handler)(*this, argument);
    else
        Default(verb, argument);
}

void FtpTestSession::Default(const QByteArray& verb, const QByteArray& argument)
{
    if (verb == "USER")
        return Send("331 Password required\r\n");
    if (verb == "PASS")
        return Send("230 Logged in\r\n");
    if (verb == "TYPE")
        return Send("200 Type set\r\n");
    if (verb == "CWD")
        return Send("250 Directory changed\r\n");
    // SIZE answers with the full content length and ignores any REST offset.
    if (verb == "SIZE")
        return Send(m_server.HasFile(argument)
                        ? "213 " + QByteArray::number(m_server.File(argument).size()) + "\r\n"
                        : QByteArray("550 No such file\r\n"));
    if (verb == "REST") {
        // toLongLong gives 0 for a non-number, so a malformed REST resets the offset.
        restOffset = argument.toLongLong();
        return Send("350 Restarting at " + argument + "\r\n");
    }
    if (verb == "PASV" || verb == "EPSV")
        return Pasv(verb == "EPSV");
    if (verb == "PORT")
        return Port(argument);
    if (verb == "EPRT")
        return Eprt(argument);
    if (verb == "RETR")
        return Retr(argument);
    if (verb == "QUIT") {
        Send("221 Bye\r\n");
        return Close();
    }
    Send("502 Command not implemented\r\n");
}

void FtpTestSession::Pasv(bool extended)
{
    if (m_server.ForgetRestOnPasv)
        restOffset = 0;
    // A new PASV drops any earlier data socket and its queued callbacks and replaces the passive
    // listener.
    DropData();
    delete m_passive;
    m_passive = new QTcpServer;
    m_passive->setProxy(QNetworkProxy::NoProxy);
    // Listens on the address the client reached; port 0 lets the system pick one.
    m_passive->listen(m_control->localAddress(), 0);
    QObject::connect(m_passive, &QTcpServer::newConnection, m_passive, [this] {
        // Only the first client connection is taken; later ones stay pending in the listener.
        if (m_data)
            return;
        m_data = m_passive->nextPendingConnection();
        // Taken out from under the listener so the socket outlives a later delete of m_passive;
        // the session's destructor or SendData deletes it.
        m_data->setParent(nullptr);
        DataReady();
    });
    const quint16 port = m_passive->serverPort();
    if (extended)
        return Send("229 Entering Extended Passive Mode (|||" + QByteArray::number(port) + "|)\r\n");
    // PASV gives the port as two bytes, high byte first: port 50001 becomes "195,81", since
    // 195*256 + 81 = 50001.
    Send("227 Entering Passive Mode (" + m_server.PasvAddress + "," + QByteArray::number(port / 256) + "," +
         QByteArray::number(port % 256) + ")\r\n");
}

void FtpTestSession::Port(const QByteArray& argument)
{
    const QList<QByteArray> numbers = argument.split(',');
    if (numbers.size() != 6)
        return Send("501 Bad PORT\r\n");
    m_portAddress = QHostAddress(QString::fromLatin1(numbers.mid(0, 4).join('.')));
    m_portNumber = quint16(numbers[4].toUInt() * 256 + numbers[5].toUInt());
    DropData();
    // With no passive listener, WithData dials the stored address instead of waiting for the
    // client.
    delete m_passive;
    m_passive = nullptr;
    Send("200 PORT command successful\r\n");
}

// "|protocol|address|port|".
void FtpTestSession::Eprt(const QByteArray& argument)
{
    const QList<QByteArray> fields = argument.split('|');
    // Splitting "|2|::1|2121|" on '|' gives five fields: empty, protocol, address, port, empty.
    if (fields.size() != 5 || !m_portAddress.setAddress(QString::fromLatin1(fields[2])))
        return Send("501 Bad EPRT\r\n");
    m_portNumber = quint16(fields[3].toUInt());
    DropData();
    delete m_passive;
    m_passive = nullptr;
    Send("200 EPRT command successful\r\n");
}

void FtpTestSession::Retr(const QByteArray& name)
{
    if (!m_server.HasFile(name))
        return Send("550 No such file\r\n");
    // The offset applies to one RETR only and is reset even when IgnoreRest sends the whole file.
    // REST 100 on a 250-byte file sends bytes 100 to 249.
    const qint64 from = m_server.IgnoreRest ? 0 : restOffset;
    restOffset = 0;
    Send("150 Opening data connection\r\n");
    // The 226 reply goes out only after the data socket has disconnected, once every byte is
    // written.
    SendData(m_server.File(name).mid(from), [this] { Send("226 Transfer complete\r\n"); });
}

void FtpTestSession::WithData(std::function<void(QTcpSocket*)> then)
{
    m_waiting.push_back(std::move(then));
    // When the data socket is already connected, the queue runs now.
    if (m_data && m_data->state() == QAbstractSocket::ConnectedState)
        return DataReady();
    // A data socket still connecting, or a passive listener still waiting for the client, will
    // call DataReady later; until then the callback waits in m_waiting.
    if (m_data || m_passive)
        return; // connecting, or waiting for the client
    m_data = new QTcpSocket;
    m_data->setProxy(QNetworkProxy::NoProxy);
    QObject::connect(m_data, &QTcpSocket::connected, m_data, [this] { DataReady(); });
    // Active mode dials the address and port stored by PORT or EPRT.
    m_data->connectToHost(m_portAddress, m_portNumber);
}

// A data connection left over from an earlier transfer.
void FtpTestSession::DropData()
{
    if (!m_data)
        return;
    // Signals are cut before the abort, so the disconnected handler set in SendData does not run
    // then() for a dropped transfer.
    QObject::disconnect(m_data, nullptr, nullptr, nullptr);
    m_data->abort();
    m_data->deleteLater();
    m_data = nullptr;
    m_waiting.clear();
}

void FtpTestSession::DataReady()
{
    // The queue is moved out first, so a callback that queues more work adds to a fresh list
    // rather than the one being walked.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& then : waiting)
        then(m_data);
}

void FtpTestSession::SendData(const QByteArray& bytes, std::function<void()> then)
{
    WithData([this, bytes, then](QTcpSocket* data) {
        QObject::connect(data, &QTcpSocket::disconnected, data, [this, data, then] {
            // Clears m_data only if it is still this socket, since a later PASV, PORT or EPRT may
            // already have replaced it.
            if (m_data == data)
                m_data = nullptr;
            data->deleteLater();
            if (then)
                then();
        });
        data->write(bytes);
        // Qt's disconnectFromHost closes only after pending bytes are written, so the client gets
        // the whole body and then sees end of file.
        data->disconnectFromHost();
    });
}

FtpTestServer::FtpTestServer(const QHostAddress& address) : m_listener(new QTcpServer)
{
    m_listener->setProxy(QNetworkProxy::NoProxy);
    m_listener->listen(address, 0);
    QObject::connect(m_listener, &QTcpServer::newConnection, m_listener, [this] {
        while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
            // Taken out from under the listener so the session alone owns the socket and deletes
            // it in its destructor.
            socket->setParent(nullptr);
            m_sessions.push_back(std::make_unique<FtpTestSession>(*this, socket));
            FtpTestSession& session = *m_sessions.back();
            // The "" handler stands for the greeting, so tests can replace it or close the
            // connection right after it.
            const auto handler = m_handlers.constFind("");
            if (handler != m_handlers.constEnd())
                (*handler)(session, {});
            else
                session.Send(Greeting);
        }
    });
}

FtpTestServer::~FtpTestServer()
{
    m_sessions.clear();
    delete m_listener;
}

bool FtpTestServer::Listening() const
{
    return m_listener->isListening();
}

quint16 FtpTestServer::Port() const
{
    return m_listener->serverPort();
}

void FtpTestServer::AddFile(const QByteArray& name, const QByteArray& content)
{
    m_files.insert(name, content);
}

void FtpTestServer::On(const QByteArray& verb, Handler handler)
{
    m_handlers.insert(verb, std::move(handler));
}

void FtpTestServer::Reply(const QByteArray& verb, const QByteArray& bytes)
{
    On(verb, [bytes](FtpTestSession& session, const QByteArray&) { session.Send(bytes); });
}

void FtpTestServer::ReplyAndClose(const QByteArray& verb, const QByteArray& bytes)
{
    On(verb, [bytes](FtpTestSession& session, const QByteArray&) {
        session.Send(bytes);
        session.Close();
    });
}

QList<QByteArray> FtpTestServer::Verbs() const
{
    QList<QByteArray> verbs;
    for (const QByteArray& line : m_commands)
        verbs.append(line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')));
    return verbs;
}
