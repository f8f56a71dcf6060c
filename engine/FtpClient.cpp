/*
 * Runs each FTP request as a small state machine on the event loop. A request call sets m_step and
 * sends a command; ReadControl passes each complete reply to HandleReply, which dispatches on
 * m_step to a handler that either sends the next command or ends the request through Finish, Fail
 * or FinishLater. A retrieve opens the local file, sets up a data connection (a passive connect or
 * an active listen), sends an optional REST and then RETR, and ends only once the final reply has
 * come and the data connection has closed, in either order. Data bytes are drained from Qt's small
 * read buffer in blocks, then spliced from the socket into the file through m_pipe, with Qt
 * reading instead when splicing is refused. The shared m_alive flag, checked after every raised
 * event and in every queued callback, lets a listener destroy the client mid-call, and m_serial
 * keeps a deferred end from touching a later request.
 */
#include "engine/FtpClient.h"

#include "engine/FileSteps.h"
#include "engine/PartDownloader.h"
#include "platform/base/Guard.h"

#include <QFileInfo>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>

namespace {
// Codes for failures that did not come from the server; each is taken from the FTP reply codes so
// that ErrorMessage() can start with the same number.
constexpr int ErrorConnection = 421;
constexpr int ErrorNoDataConnection = 425;
constexpr int ErrorLocalFile = 426;
constexpr int ErrorArgument = 501;
constexpr int ErrorLogin = 530;
constexpr int ErrorDataSetup = 550;
// When splicing is refused: enough to keep the network busy while we write; bounds
// what a fast server can pile up.
constexpr qint64 DataReadBuffer = 256 * 1024;

// The two requests that open a local file and a data connection; Finish resets ResumeAt only for
// these, and Abort acts only on these.
bool IsRetrieve(TFtpRequest request)
{
    return request == TFtpRequest::RestGet || request == TFtpRequest::Get;
}

// Once the step is Transfer, any other code fails the retrieve in TransferReply.
bool EndsTransfer(int code)
{
    return code == 125 || code == 226 || code == 250;
}
}

// m_context receives every socket signal and is freed with deleteLater, so destroying the client
// from inside one of those signals does not delete the object the signal is being delivered to.
TFtpClient::TFtpClient() : m_context(new QObject) {}

TFtpClient::~TFtpClient()
{
    Guarded("destructor TFtpClient.Destroy", [&] {
        *m_alive = false;
        DropListener();
        DropSocket(m_data);
        DropSocket(m_control);
        m_context->deleteLater();
    });
}

// Returns false when the listener destroyed the client during the call; every caller must then
// return at once without touching a member. An unset event counts as alive.
template <class Handler, class... Args>
bool TFtpClient::Raise(const Handler& event, Args&&... args)
{
    if (!event)
        return true;
    const std::shared_ptr<bool> alive = m_alive;
    // A copy, because the listener may destroy us, and the member with us, inside
    // the call. Listeners that capture a pointer or two are stored without allocating.
    const Handler handler = event;
    handler(std::forward<Args>(args)...);
    return *alive;
}

template <class Sender, class Signal, class Member>
void TFtpClient::Listen(Sender* sender, Signal signal, const char* signature, Member member)
{
    // The lambda holds its own copy of the alive flag, so a signal delivered after destruction is
    // dropped rather than calling into freed memory.
    QObject::connect(sender, signal, m_context, [this, alive = m_alive, signature, member](auto... args) {
        if (*alive)
            Guarded(signature, [&] { (this->*member)(args...); });
    });
}

// ---- requests ----

template <class Body>
bool TFtpClient::Start(TFtpRequest request, const char* signature, Body&& body)
{
    // The common gate for every request but Connect. A body that ends early through FinishLater
    // still leaves started true, so the caller gets true and exactly one deferred OnRequestDone.
    bool started = false;
    Guarded(signature, [&] {
        if (m_running || !Connected())
            return;
        started = true;
        Begin(request);
        body();
    });
    return started;
}

bool TFtpClient::Connect()
{
    bool started = false;
    Guarded("function TFtpClient.Connect: boolean", [&] {
        // Connect wants no control socket at all, which is the opposite of the gate in Start.
        if (m_running || m_control)
            return;
        started = true;
        Begin(TFtpRequest::Connect);
        // Drops any partial reply left over from an earlier connection.
        m_replies.Clear();
        if (BreaksCommandLine(HostName) || BreaksCommandLine(UserName) || BreaksCommandLine(PassWord))
            return FinishLater(ErrorArgument, "501 Invalid characters in host name, user name or password");
        bool valid = false;
        // For example, " 21 " trims to 21 and is accepted, while "0", "65536" or "abc" end the
        // request with 421.
        const uint port = Port.trimmed().toUInt(&valid);
        if (HostName.isEmpty() || !valid || port == 0 || port > 65535)
            return FinishLater(ErrorConnection, "421 Invalid host or port: " + HostName + ":" + Port);
        m_control = NewSocket();
        Listen(m_control, &QTcpSocket::connected, "procedure TFtpClient.ControlConnected",
               &TFtpClient::ControlConnected);
        Listen(m_control, &QTcpSocket::readyRead, "procedure TFtpClient.ControlReadyRead",
               &TFtpClient::ReadControl);
        Listen(m_control, &QTcpSocket::disconnected, "procedure TFtpClient.ControlClosed",
               &TFtpClient::ControlClosed);
        Listen(m_control, &QTcpSocket::errorOccurred, "procedure TFtpClient.ControlError",
               &TFtpClient::ControlError);
        // HandleReply ignores replies in this step; ControlConnected moves on to Greeting.
        m_step = Step::Connecting;
        // Reset here and set again only by ControlError.
        m_connectionRefused = false;
        m_control->connectToHost(HostName, quint16(port));
        SetState(TFtpState::Connecting);
    });
    return started;
}

bool TFtpClient::TypeSet()
{
    return Start(TFtpRequest::TypeSet, "function TFtpClient.TypeSet: boolean",
                 [&] { Send(Step::Type, Binary ? "TYPE I" : "TYPE A"); });
}

bool TFtpClient::Cwd()
{
    return Start(TFtpRequest::Cwd, "function TFtpClient.Cwd: boolean", [&] {
        if (BreaksCommandLine(HostDirName))
            return FinishLater(ErrorArgument, "501 Invalid characters in directory name");
        // An empty directory ends with success without sending anything.
        if (HostDirName.isEmpty())
            return FinishLater(0);
        Send(Step::Cwd, "CWD " + HostDirName.toUtf8());
    });
}

bool TFtpClient::Size()
{
    return Start(TFtpRequest::Size, "function TFtpClient.Size: boolean", [&] {
        // Set before validation, so a request that fails reports -1.
        m_sizeResult = -1;
        if (BreaksCommandLine(HostFileName))
            return FinishLater(ErrorArgument, "501 Invalid characters in file name");
        Send(Step::Size, "SIZE " + HostFileName.toUtf8());
    });
}

bool TFtpClient::Rest()
{
    return Start(TFtpRequest::Rest, "function TFtpClient.Rest: boolean", [&] {
        // QFileInfo::size gives 0 for a missing file, so an automatic REST then asks for the whole
        // file.
        if (!NoAutoResumeAt)
            ResumeAt = QFileInfo(LocalFileName).size();
        // A negative ResumeAt ends the request with success and sends no REST. The reply's
        // handling is in HandleReply: any code finishes with 0, and only 350 sets m_restAccepted.
        if (ResumeAt < 0)
            return FinishLater(0);
        Send(Step::Rest, "REST " + QByteArray::number(ResumeAt));
    });
}

bool TFtpClient::RestGet()
{
    return Start(TFtpRequest::RestGet, "function TFtpClient.RestGet: boolean", [&] { StartRetrieve(true); });
}

bool TFtpClient::Get()
{
    return Start(TFtpRequest::Get, "function TFtpClient.Get: boolean", [&] {
        // ResumeAt survives only when an earlier Rest request got 350; otherwise it is zeroed
        // before the retrieve.
        if (!m_restAccepted)
            ResumeAt = 0;
        StartRetrieve(false);
    });
}

void TFtpClient::Begin(TFtpRequest request)
{
    m_running = true;
    m_request = request;
    // Makes any FinishLater or CheckTransferDoneLater still queued for an earlier request a no-op.
    ++m_serial;
    m_errorMessage.clear();
}

void TFtpClient::StartRetrieve(bool withRest)
{
    if (BreaksCommandLine(HostFileName))
        return FinishLater(ErrorArgument, "501 Invalid characters in file name");
    if (withRest && !NoAutoResumeAt)
        ResumeAt = QFileInfo(LocalFileName).size();
    // For example, ResumeAt -1 leaves m_withRest false, so a RestGet sends a plain RETR.
    m_withRest = withRest && ResumeAt >= 0;
    m_byteCount = 0;
    // These per-transfer flags must be cleared before any failure path, because CheckTransferDone
    // and TransferReply read them.
    m_aborted = m_finalReply = m_dataClosed = false;
    m_writeError.clear();
    m_localWriteError.clear();
    if (!OpenLocalFile())
        return FinishLater(ErrorLocalFile, "426 Unable to open local file " + LocalFileName);
    // PASV and PORT carry IPv4 addresses only; over IPv6 their extended forms go instead.
    m_extended = OverIpv6();
    // In passive mode the data connection is opened once the PASV or EPSV reply gives a port; in
    // active mode it is listened for first, and the reply to PORT or EPRT leads to REST or RETR.
    if (Passive)
        return Send(Step::DataCommand, m_extended ? "EPSV" : "PASV");
    QString error;
    if (!ListenForData(error))
        return FinishLater(ErrorDataSetup, "550 Active: " + error);
    // The local end of the control connection is the address advertised to the server.
    const QHostAddress local = m_control->localAddress();
    const quint16 port = m_listener->serverPort();
    Send(Step::DataCommand, m_extended ? ExtendedPortCommand(local, port) : PortCommand(local, port));
}

bool TFtpClient::OverIpv6() const
{
    bool mapped = false;
    const QHostAddress peer = m_control->peerAddress();
    // toIPv4Address succeeds for a plain IPv4 address and for an IPv4-mapped IPv6 one
    // (::ffff:a.b.c.d); the protocol check leaves only the mapped case to be treated as IPv4.
    peer.toIPv4Address(&mapped);
    return peer.protocol() == QAbstractSocket::IPv6Protocol && !mapped;
}

bool TFtpClient::OpenLocalFile()
{
    m_file.setFileName(LocalFileName);
    if (LocalFileName.isEmpty())
        return true; // the data is counted, not kept
    // A positive WriteOffset needs the file to exist already (ExistingOnly), so a missing file
    // ends the request with 426 instead of being created.
    if (WriteOffset > 0)
        return m_file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered) &&
               m_file.seek(WriteOffset);
    // ReadWrite creates a missing file but keeps the bytes of an existing one.
    if (!TruncateAtZero)
        return m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

bool TFtpClient::ListenForData(QString& error)
{
    m_listener = new QTcpServer(m_context);
    // Without NoProxy, an application-wide proxy setting could apply to the FTP connections.
    m_listener->setProxy(QNetworkProxy::NoProxy);
    Listen(m_listener, &QTcpServer::newConnection, "procedure TFtpClient.AcceptData", &TFtpClient::AcceptData);
    // On the address the control connection uses, so the server reaches it as it reaches us.
    if (m_listener->listen(m_extended ? m_control->localAddress() : QHostAddress(QHostAddress::Any), 0))
        return true;
    // Read before DropListener frees the server.
    error = m_listener->errorString();
    DropListener();
    return false;
}

void TFtpClient::Send(Step step, const QByteArray& command)
{
    // Set before writing, so the reply is dispatched to the handler for this command.
    m_step = step;
    m_control->write(command + "\r\n");
}

void TFtpClient::SendRestOrRetr()
{
    // REST goes only after the data connection is set up; see RestGet in the header.
    if (m_withRest)
        Send(Step::RestBeforeRetr, "REST " + QByteArray::number(ResumeAt));
    else
        Send(Step::Retr, "RETR " + HostFileName.toUtf8());
}

void TFtpClient::Abort()
{
    Guarded("procedure TFtpClient.Abort", [&] {
        // Only a running retrieve can be aborted, and only once.
        if (!m_running || !IsRetrieve(m_request) || m_aborted)
            return;
        m_aborted = true;
        DropListener();
        // No command awaits a reply while the passive connect is in progress, so the request ends
        // here, deferred like every other early end.
        if (m_step == Step::DataConnecting) {
            DropSocket(m_data);
            return FinishLater(ErrorLocalFile, "426 Transfer aborted");
        }
        // While PASV, PORT or REST await their reply, the reply ends the request.
        if (m_step == Step::Retr || m_step == Step::Transfer)
            CutData();
        else
            DropSocket(m_data);
    });
}

// ---- replies ----

void TFtpClient::HandleReply(const TFtpReply& reply)
{
    // Recorded for every reply, including the ones that the current step ignores.
    m_statusCode = reply.Code;
    m_lastResponse = reply.Text;
    const int code = reply.Code;
    switch (m_step) {
    case Step::Greeting:
        return GreetingReply(reply);
    case Step::User:
        return UserReply(reply);
    case Step::Pass:
        if (code != 230)
            return FailWithReply(reply);
        // SetState returns false when a state listener destroyed the client; then nothing more may
        // run.
        if (SetState(TFtpState::LoggedIn))
            Finish(0);
        return;
    case Step::Type:
        return code == 200 ? Finish(0) : FailWithReply(reply);
    case Step::Cwd:
        return code == 200 || code == 250 || code == 257 ? Finish(0) : FailWithReply(reply);
    case Step::Size:
        return SizeReply(reply);
    case Step::Rest:
        m_restAccepted = code == 350;
        return Finish(0);
    case Step::DataCommand:
        return DataCommandReply(reply);
    case Step::RestBeforeRetr:
        return RestBeforeRetrReply(reply);
    case Step::Retr:
        // 125 and 150 are preliminary: the step becomes Transfer and the final reply is waited
        // for.
        if (code != 125 && code != 150)
            return FailWithReply(reply);
        m_step = Step::Transfer;
        return;
    case Step::Transfer:
        return TransferReply(reply);
    default:
        return; // nothing asked for it, or we wait for a connection
    }
}

void TFtpClient::GreetingReply(const TFtpReply& reply)
{
    // A 1xx such as 120 keeps the step at Greeting.
    if (reply.Code >= 100 && reply.Code < 200)
        return; // "ready in a moment": the real greeting follows
    if (reply.Code >= 300)
        return FailWithReply(reply);
    if (UserName.isEmpty())
        return Fail(ErrorLogin, "530 User name is empty");
    Send(Step::User, "USER " + UserName.toUtf8());
}

void TFtpClient::UserReply(const TFtpReply& reply)
{
    // 230 to USER means no password is needed.
    if (reply.Code == 230) {
        if (SetState(TFtpState::LoggedIn))
            Finish(0);
        return;
    }
    if (reply.Code != 331)
        return FailWithReply(reply);
    if (PassWord.isEmpty())
        return Fail(ErrorLogin, "530 Password is empty");
    Send(Step::Pass, "PASS " + PassWord.toUtf8());
}

void TFtpClient::SizeReply(const TFtpReply& reply)
{
    if (reply.Code != 213)
        return FailWithReply(reply);
    m_sizeResult = ParseSizeReply(reply.Text);
    // A 213 whose text holds no size fails with 213 itself as the error, and SizeResult() stays
    // -1.
    if (m_sizeResult < 0)
        return FailWithReply(reply);
    Finish(0);
}

void TFtpClient::DataCommandReply(const TFtpReply& reply)
{
    if (m_aborted)
        return Fail(ErrorLocalFile, "426 Transfer aborted");
    // Active mode: 200 to PORT or EPRT; the server's connection arrives later through AcceptData.
    if (!Passive)
        return reply.Code == 200 ? SendRestOrRetr() : FailWithReply(reply);
    if (reply.Code != (m_extended ? 229 : 227))
        return FailWithReply(reply);
    // Only a port is taken from the reply; the connection below goes to the control connection's
    // peer address.
    const std::optional<quint16> port = m_extended ? ParseExtendedPassivePort(reply.Text) : ParsePassivePort(reply.Text);
    if (!port)
        return Fail(ErrorDataSetup, "550 Passive: no port in reply " + QString::fromUtf8(reply.Text));
    m_data = NewSocket();
    AttachDataSocket(m_data);
    Listen(m_data, &QTcpSocket::connected, "procedure TFtpClient.DataConnected", &TFtpClient::DataConnected);
    m_step = Step::DataConnecting;
    m_data->connectToHost(m_control->peerAddress(), *port);
}

void TFtpClient::RestBeforeRetrReply(const TFtpReply& reply)
{
    if (m_aborted)
        return Fail(ErrorLocalFile, "426 Transfer aborted");
    if (reply.Code != 350)
        return FailWithReply(reply);
    m_restAccepted = true;
    Send(Step::Retr, "RETR " + HostFileName.toUtf8());
}

void TFtpClient::TransferReply(const TFtpReply& reply)
{
    // When a local write already failed, the 426 that the cut most likely caused is reported as
    // that write failure instead.
    if (!EndsTransfer(reply.Code))
        return m_writeError.isEmpty() ? FailWithReply(reply) : Fail(ErrorLocalFile, m_writeError);
    m_finalReply = true;
    // In active mode the server's connection may still wait in the listen queue.
    if (!m_data && !m_dataClosed && m_listener)
        m_listener->waitForNewConnection(0);
    if (!m_data && !m_dataClosed)
        return Fail(ErrorNoDataConnection, "425 No data connection");
    // When the data connection is still open, this returns and DataClosed finishes later.
    CheckTransferDone();
}

// ---- ending a request ----

void TFtpClient::Finish(int error)
{
    // Copied first, because Finish clears the request state before raising the event.
    const TFtpRequest request = m_request;
    DropListener();
    DropSocket(m_data);
    m_file.close();
    if (IsRetrieve(request)) {
        ResumeAt = 0;
        m_restAccepted = false;
    }
    m_step = Step::Idle;
    m_running = false;
    // After the control connection is lost, the state change is raised before OnRequestDone; if
    // that listener destroyed the client, no done event follows.
    if (!m_control && !SetState(TFtpState::NotConnected))
        return;
    // Raised last, so the listener may start the next request or destroy the client from inside
    // it.
    Raise(OnRequestDone, request, error);
}

void TFtpClient::Fail(int error, const QString& message)
{
    m_errorMessage = message;
    Finish(error);
}

void TFtpClient::FailWithReply(const TFtpReply& reply)
{
    Fail(reply.Code, QString::fromUtf8(reply.Text));
}

// Ends the request from the event loop, so that no event is raised inside a call.
void TFtpClient::FinishLater(int error, const QString& message)
{
    // Idle makes HandleReply ignore replies that arrive before the deferred end runs.
    m_step = Step::Idle;
    m_errorMessage = message;
    QMetaObject::invokeMethod(
        m_context,
        [this, alive = m_alive, serial = m_serial, error] {
            // The serial check drops the end when the request it belongs to has already finished
            // or been replaced.
            if (*alive && m_running && m_serial == serial)
                Guarded("procedure TFtpClient.FinishLater", [&] { Finish(error); });
        },
        Qt::QueuedConnection);
}

void TFtpClient::CheckTransferDone()
{
    // All three must hold, in any order; for example, the data may close first, and the 226
    // arriving later runs this check through TransferReply.
    if (m_step != Step::Transfer || !m_finalReply || !m_dataClosed)
        return;
    if (!m_writeError.isEmpty())
        return Fail(ErrorLocalFile, m_writeError);
    Finish(0);
}

// Used where a progress listener may be on the stack; the serial check makes it harmless after the
// request ends.
void TFtpClient::CheckTransferDoneLater()
{
    QMetaObject::invokeMethod(
        m_context,
        [this, alive = m_alive, serial = m_serial] {
            if (*alive && m_running && m_serial == serial)
                Guarded("procedure TFtpClient.CheckTransferDone", [&] { CheckTransferDone(); });
        },
        Qt::QueuedConnection);
}

// Closes the data connection of a running transfer; the final reply may already
// be in, and we may be inside a progress event, so the end is checked later.
void TFtpClient::CutData()
{
    DropSocket(m_data);
    m_dataClosed = true;
    CheckTransferDoneLater();
}

// ---- sockets ----

QTcpSocket* TFtpClient::NewSocket()
{
    auto* socket = new QTcpSocket(m_context);
    // Without NoProxy, an application-wide proxy setting could apply to the FTP connections.
    socket->setProxy(QNetworkProxy::NoProxy);
    return socket;
}

void TFtpClient::AttachDataSocket(QTcpSocket* socket)
{
    // We read the data connection ourselves (spliced into the file); Qt takes a byte
    // before it tells us, which can never carry a block past the stop mark.
    m_pipe.Discard();
    // Bytes held from an earlier transfer are dropped, and splicing is tried afresh for each
    // connection.
    m_spliceOff = false;
    socket->setReadBufferSize(1);
    Listen(socket, &QTcpSocket::readyRead, "procedure TFtpClient.DataReadyRead", &TFtpClient::ReadData);
    Listen(socket, &QTcpSocket::disconnected, "procedure TFtpClient.DataClosed", &TFtpClient::DataClosed);
    Listen(socket, &QTcpSocket::errorOccurred, "procedure TFtpClient.DataError", &TFtpClient::DataError);
}

// Sockets are freed later: we may be inside one of their signals.
void TFtpClient::DropSocket(QTcpSocket*& socket)
{
    if (!socket)
        return;
    // Disconnected before abort, so the disconnected and error signals that abort emits do not
    // reach our handlers.
    QObject::disconnect(socket, nullptr, m_context, nullptr);
    socket->abort();
    socket->deleteLater();
    socket = nullptr;
}

void TFtpClient::DropListener()
{
    if (!m_listener)
        return;
    QObject::disconnect(m_listener, nullptr, m_context, nullptr);
    m_listener->close();
    m_listener->deleteLater();
    m_listener = nullptr;
}

bool TFtpClient::SetState(TFtpState state)
{
    // No event when nothing changes; the result is Raise's alive flag.
    if (m_state == state)
        return true;
    m_state = state;
    return Raise(OnStateChange, state);
}

void TFtpClient::ControlConnected()
{
    m_step = Step::Greeting;
    if (SetState(TFtpState::Connected))
        Raise(OnSessionConnected, 0);
}

void TFtpClient::ControlError(QAbstractSocket::SocketError error)
{
    // Once the connection is established, any error is handled as a close.
    if (m_state != TFtpState::Connecting)
        return ControlClosed();
    m_connectionRefused = error == QAbstractSocket::ConnectionRefusedError;
    // Read before DropSocket frees the socket.
    const QString why = m_control->errorString();
    DropSocket(m_control);
    // The session event carries 421 before the request fails, and each step stops if that listener
    // destroyed the client.
    if (!SetState(TFtpState::NotConnected) || !Raise(OnSessionConnected, ErrorConnection))
        return;
    Fail(ErrorConnection, "421 Could not connect to " + HostName + ": " + why);
}

void TFtpClient::ControlClosed()
{
    if (!m_control)
        return;
    const std::shared_ptr<bool> alive = m_alive;
    // For example, a 226 that arrives together with the close still ends the transfer before the
    // loss is judged.
    ReadControl(); // replies that came with the close still count
    if (*alive && m_control)
        LoseControl("Connection closed by server");
}

void TFtpClient::ReadControl()
{
    if (!m_control)
        return;
    // Add refuses a line past the reader's bound, and that ends the connection with 421.
    if (!m_replies.Add(m_control->readAll()))
        return LoseControl("Reply line too long");
    const std::shared_ptr<bool> alive = m_alive;
    // A handler may destroy the client; LoseControl clears m_replies, which ends the loop when the
    // connection goes.
    while (*alive && m_replies.HasReply())
        HandleReply(m_replies.TakeReply());
}

void TFtpClient::LoseControl(const QString& why)
{
    DropSocket(m_control);
    m_replies.Clear();
    // After the final reply only the data may still be on its way.
    if (!m_running || (m_step == Step::Transfer && m_finalReply)) {
        // An idle client, or a transfer that already has its final reply, just becomes
        // disconnected; the transfer still ends when its data connection closes.
        SetState(TFtpState::NotConnected);
        return;
    }
    Fail(ErrorConnection, "421 " + why);
}

void TFtpClient::DataConnected()
{
    // The connect may complete after an abort or failure moved the step on; then nothing is sent.
    if (m_step == Step::DataConnecting)
        SendRestOrRetr();
}

void TFtpClient::DataError(QAbstractSocket::SocketError)
{
    if (m_step != Step::DataConnecting)
        return DataClosed(); // Qt reports a reset like a close; the count tells
    // A data connection that fails during the passive connect ends the request with 550.
    const QString why = m_data->errorString();
    Fail(ErrorDataSetup, "550 Passive: " + why);
}

void TFtpClient::DataClosed()
{
    if (!m_data)
        return;
    const std::shared_ptr<bool> alive = m_alive;
    // Bytes that arrived together with the close are written before the end is checked.
    ReadData();
    if (!*alive || !m_data)
        return;
    DataEnded();
}

void TFtpClient::DataEnded()
{
    DropSocket(m_data);
    m_dataClosed = true;
    CheckTransferDone();
}

// What Qt holds comes in blocks through memory, the rest is spliced from the socket.
void TFtpClient::ReadData()
{
    // Qt's buffer is drained first: its bytes came before those still in the socket, so the file
    // offsets stay in order. While splicing, the buffer holds at most one byte; after a refusal it
    // holds up to DataReadBuffer.
    while (m_data && m_data->bytesAvailable() > 0) {
        const qint64 count = m_data->read(m_block.data(), BlockSize);
        if (count <= 0 || !WriteBlock(m_block.data(), count))
            return;
    }
    // A splice moves at most ReadBudget bytes per readiness event.
    if (m_data && !m_spliceOff)
        SpliceData(ReadBudget);
}

bool TFtpClient::WriteBlock(const char* data, qint64 count)
{
    // Without a local file the bytes are only counted.
    if (!m_file.isOpen())
        return TakeBlock(count);
    // Writes land at WriteOffset + m_byteCount; for example, with WriteOffset 1000 and 4096 bytes
    // already in, the next block goes to 5096.
    if (const int error = WriteAll(m_file.handle(), data, size_t(count), WriteOffset + m_byteCount)) {
        LocalWriteFailed(error);
        return false;
    }
    return TakeBlock(count);
}

void TFtpClient::LocalWriteFailed(int error)
{
    // Kept for LocalWriteError(); the request ends with 426 once the final reply comes, through
    // CheckTransferDone.
    m_localWriteError = QString::fromLocal8Bit(strerror(error));
    m_writeError = "426 Unable to write local file " + LocalFileName + ": " + m_localWriteError;
    CutData();
}

bool TFtpClient::TakeBlock(qint64 count)
{
    // m_byteCount counts every byte of the transfer; OnProgress receives that running total.
    m_byteCount += count;
    bool abort = false;
    if (!Raise(OnProgress, m_byteCount, abort))
        return false;
    // A null m_data after the event means the listener aborted, or the request ended and another
    // began.
    if (!m_data)
        return false; // the listener aborted, or started over
    if (abort || (StopMark > 0 && m_byteCount >= StopMark)) {
        CutData();
        return false;
    }
    return true;
}

bool TFtpClient::SpliceData(qint64 budget)
{
    while (m_data && budget > 0) {
        // Splicing never passes the stop mark; for example, StopMark 10000 with 9000 bytes in and
        // a 1 MiB budget asks for 1000.
        const qint64 want = StopMark > 0 ? qMin(budget, StopMark - m_byteCount) : budget;
        const int socket = int(m_data->socketDescriptor());
        // Nothing to splice into when the data is only counted.
        const qint64 taken = socket < 0 || want <= 0 || !m_file.isOpen() ? TSplicePipe::Refused
                                                                         : m_pipe.FromSocket(socket, want);
        // Nothing means no bytes are ready now; reading goes on at the next readyRead.
        if (taken == TSplicePipe::Nothing)
            return true;
        if (taken == TSplicePipe::Ended) {
            DataEnded();
            return false;
        }
        if (taken == TSplicePipe::Refused) {
            // Qt reads the rest, in blocks through memory.
            m_spliceOff = true;
            // Qt takes over with a large read buffer, and ReadData drains it in blocks.
            m_data->setReadBufferSize(DataReadBuffer);
            return true;
        }
        // Written at the same running offset that WriteBlock uses.
        const qint64 written = m_pipe.ToFile(m_file.handle(), WriteOffset + m_byteCount);
        if (written > 0 && !TakeBlock(written))
            return false;
        // The file took only part: the rest is written the usual way, which meets and
        // reports the failure.
        if (m_pipe.Held() > 0)
            m_spliceOff = true;
        // Bytes left in the pipe are taken back into memory and written through WriteBlock, so the
        // failure that stopped the splice is met and reported.
        while (m_pipe.Held() > 0) {
            const qint64 back = m_pipe.TakeBack(m_block.data(), BlockSize);
            // A negative result from TakeBack is reported with errno.
            if (back < 0) {
                LocalWriteFailed(errno);
                return false;
            }
            if (!WriteBlock(m_block.data(), back))
                return false;
        }
        // Counts what was taken from the socket, whether it reached the file by splicing or
        // through memory.
        budget -= taken;
    }
    return true;
}

void TFtpClient::AcceptData()
{
    QTcpSocket* socket = m_listener->nextPendingConnection();
    // Only the first connection is taken; the listener is closed at once.
    DropListener();
    if (!socket)
        return;
    socket->setParent(m_context);
    // A connection that comes after an abort, after the request ended, or while one is already
    // open is refused.
    if (m_data || m_aborted || !m_running) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    m_data = socket;
    AttachDataSocket(m_data);
    // Bytes may have arrived before the signals were attached, so they are read at once.
    ReadData();
}
