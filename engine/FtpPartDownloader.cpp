/*
 * Fetches one byte range of a file over FTP through an asynchronous client whose callbacks drive
 * every step after Get. Get reuses a connected, idle client or builds a new one, measures or
 * creates the part file, and then either connects or, on a live connection, goes straight to the
 * transfer. Each completed request comes back through RequestDone to Advance, which chains TYPE,
 * CWD, SIZE, REST and the transfer, so each command is issued from the previous one's completion.
 * On a resumed part, CheckRest fetches the file's last byte into no file, and RestChecked decides
 * resume support from whether exactly one byte came. After each Change, Progress checks whether
 * the client was replaced before it touches it again; Stop, Abort and Pause drop the client at
 * once.
 */
#include "engine/FtpPartDownloader.h"

#include "platform/base/Clock.h"
#include "platform/base/Guard.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"

#include <QFile>
#include <QUrl>

namespace {
// FTP URLs carry their names percent-encoded; the server wants them as they are.
QString Decoded(const QString& text)
{
    // Decodes the escapes as UTF-8, so "my%20file" becomes "my file".
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// FTP reply codes: 502 means the command is not implemented, 530 means not logged in, and 350
// means the server accepted REST and waits for the transfer command.
constexpr int ReplyNotImplemented = 502;
constexpr int ReplyNotLoggedIn = 530;
constexpr int ReplyRestAccepted = 350;
}

TFTPPartDownloader::~TFTPPartDownloader()
{
    Guarded("destructor TFTPPartDownloader.Destroy", [&] { client.reset(); });
}

bool TFTPPartDownloader::Proxied() const
{
    // The proxy is used only when the setting is on, the host is not bypassed and an address is
    // set; an address of blanks counts as empty.
    return Read(Setting::UseFTPProxy) && !BypassesProxy(Url.Host) && !Read(Setting::FTPProxyAddress).trimmed().isEmpty();
}

void TFTPPartDownloader::CreateClient(bool proxied)
{
    client = std::make_unique<TFtpClient>();
    // A new connection has no REST verdict yet, so NeedsRestCheck can ask for the check again.
    restChecked = checkingRest = false;
    TFtpClient& ftp = *client;
    if (proxied) {
        ftp.HostName = Read(Setting::FTPProxyAddress).trimmed();
        ftp.Port = Read(Setting::FTPProxyPort).trimmed();
        // Through the proxy, the real target travels in the user name as user@host:port. For
        // example, user "anon", host "files" and port 21 give "anon@files:21".
        ftp.UserName = Url.User + '@' + Url.Host + ':' + QString::number(Url.Port);
    } else {
        ftp.HostName = Url.Host;
        ftp.Port = QString::number(Url.Port);
        ftp.UserName = Url.User;
    }
    ftp.HostDirName = Decoded(Url.Dir);
    ftp.PassWord = Url.Password;
    ftp.HostFileName = Decoded(Url.FileName);
    ftp.NoAutoResumeAt = true;
    // Progress, each request's completion, the login and state changes all route back into this
    // object's handlers.
    ftp.OnProgress = [this](qint64 count, bool& abort) { Progress(count, abort); };
    ftp.OnRequestDone = [this](TFtpRequest request, int error) { RequestDone(request, error); };
    ftp.OnSessionConnected = [this](int error) { SessionConnected(error); };
    ftp.OnStateChange = [this](TFtpState state) { ClientStateChange(state); };
}

// What the running transfer still needs for the range; 0 (no limit) when open-ended.
qint64 TFTPPartDownloader::StopMark() const
{
    if (EndByte <= 0)
        return 0;
    // For example, a range of 1000 with 400 bytes already held gives 600. The floor of 1 keeps a
    // full part file from producing 0, which would mean no limit.
    return qMax<qint64>(RangeLength() - ExistingBytes, 1);
}

void TFTPPartDownloader::Get()
{
    Guarded("procedure TFTPPartDownloader.Get", [&] {
        LastActivity = GetTickCount();
        // A kept connection busy with another transfer cannot take this one.
        if (client && client->Connected() && !client->Ready())
            client.reset();
        // The proxy decision is made on every Get, but it reaches a new client only; a reused
        // connection keeps its old settings.
        const bool proxied = Proxied();
        if (!client || !client->Connected())
            CreateClient(proxied);
        if (QFile::exists(FileName)) {
            // The transfer resumes after what PartFileCount finds of this range in the file.
            ExistingBytes = PartFileCount(FileName, StartByte, RangeLength());
        } else {
            QFile file(FileName);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return; // no request; a time-out's Stop reports the part
            ExistingBytes = 0;
        }
        client->LocalFileName = FileName;
        // For example, StartByte 5000 with 1200 bytes held asks the server for offset 6200 and
        // writes at local offset 1200.
        client->ResumeAt = StartByte + ExistingBytes;
        client->WriteOffset = ExistingBytes;
        client->TruncateAtZero = StartByte != 0; // ".0" may hold the other ranges past its own
        client->StopMark = StopMark();
        // Through a proxy the data connection is always passive.
        client->Passive = proxied || Read(Setting::PassiveMode);
        // A budget of 0 or less leaves the client's own value.
        if (readBudget > 0)
            client->ReadBudget = readBudget;
        TransferCount = ExistingBytes;
        // A reused connection is already logged in and in the right directory, so the chain is
        // skipped: it goes to the REST check or straight to the transfer.
        if (client->Connected()) {
            if (NeedsRestCheck()) {
                CheckRest();
                // Issue sets the error at once when the client refuses the probe. Otherwise the
                // probe's completion reports later.
                if (State == pdsError)
                    Change();
                return;
            }
            if (!client->RestGet()) {
                SetError(fmeLostConnection, StatusTexts().LostConnection);
                Change();
            }
            return;
        }
        // The chain continues in Advance once the Connect request completes.
        client->Connect();
        State = pdsContactingHost;
        Change();
    });
}

void TFTPPartDownloader::SetReadBudget(qint64 bytes)
{
    TPartDownloader::SetReadBudget(bytes);
    // Get applies the stored budget to any client made later.
    if (client && bytes > 0)
        client->ReadBudget = bytes;
}

void TFTPPartDownloader::SessionConnected(int error)
{
    Guarded("procedure TFTPPartDownloader.FtpClientSessionConnected(Sender: TObject; Error: Word)", [&] {
        LastActivity = GetTickCount();
        if (error != 0)
            return; // the connect request reports the failure
        State = pdsGettingFileInfo;
        Change();
    });
}

void TFTPPartDownloader::ClientStateChange(TFtpState state)
{
    Guarded("procedure TFTPPartDownloader.FtpClientOnStateChange(Sender: TObject)", [&] {
        LastActivity = GetTickCount();
        if (state != TFtpState::Connected)
            return;
        State = pdsGettingFileInfo;
        Change();
    });
}

void TFTPPartDownloader::Progress(qint64 count, bool& abort)
{
    Guarded("procedure TFTPPartDownloader.OnFtpClientProgress(Sender: TObject; Count: Integer; var Abort: Boolean)", [&] {
        LastActivity = GetTickCount();
        // The abort is only requested here; the counts below are still updated.
        if (Aborted || Paused)
            abort = true;
        // The probe's byte is not part data, so it must not move TransferCount.
        if (checkingRest)
            return;
        TransferCount = count + ExistingBytes;
        // Change can reach Stop, Abort or Get, which drop or replace the client. Comparing against
        // mine catches that before the old pointer is used.
        TFtpClient* const mine = client.get();
        if (State != pdsDownloading) {
            State = pdsDownloading;
            if (!Change() || client.get() != mine)
                return;
        }
        if (EndByte >= 1 && TransferCount >= RangeLength()) {
            State = pdsEndReached; // the slot may extend the range now
            if (!Change() || client.get() != mine)
                return;
            // Checked again because the listener may have moved EndByte during Change.
            if (EndByte >= 1 && TransferCount >= RangeLength())
                abort = true;
        }
        // The range's end may have moved.
        client->StopMark = StopMark();
    });
}

void TFTPPartDownloader::RequestDone(TFtpRequest request, int error)
{
    Guarded("procedure TFTPPartDownloader.FtpClientRequestDone(Sender: TObject; RqType: TFtpRequest; Error: Word)", [&] {
        LastActivity = GetTickCount();
        // Advance returns false when its step has already reported, or when nothing new is known.
        if (Advance(request, error))
            Change();
    });
}

bool TFTPPartDownloader::Advance(TFtpRequest request, int error)
{
    switch (request) {
    case TFtpRequest::Connect:
        // 230 is the server's "logged in" reply; only then does the chain go on to TYPE.
        if (error == 0 && client->StatusCode() == 230) {
            State = pdsGettingFileInfo;
            Issue(&TFtpClient::TypeSet);
            return true;
        }
        if (error == ReplyNotLoggedIn)
            SetError(fmeCouldNotLogin, StatusTexts().CouldntLogin);
        else
            SetError(fmeCouldNotConnect,
                     client->ConnectionRefused() ? StatusTexts().ConnectionRefused : StatusTexts().CouldntConnect);
        // Without a connection, RequestDone's Change reports the error. A live connection is
        // dropped by Stop first.
        if (!client->Connected())
            return true;
        Stop(); // reports the error itself
        return false;
    case TFtpRequest::TypeSet:
        Issue(&TFtpClient::Cwd);
        return true;
    case TFtpRequest::Cwd:
        if (error != 0) {
            SetError(fmeFileNotFound, StatusTexts().FileNotFound);
            return true;
        }
        Issue(&TFtpClient::Size);
        return true;
    case TFtpRequest::Size:
        if (error != 0) {
            SetError(fmeFileNotFound, StatusTexts().FileNotFound);
            return true;
        }
        RemoteFileSize = client->SizeResult();
        State = pdsFileSizeKnown;
        // Set again so that REST names the offset after the bytes the part already holds.
        client->ResumeAt = StartByte + ExistingBytes;
        Issue(&TFtpClient::Rest);
        return true;
    case TFtpRequest::Rest:
        // A 350 is not taken as proof on its own while a check is due; the one-byte transfer
        // decides.
        if (client->StatusCode() == ReplyRestAccepted && NeedsRestCheck()) {
            CheckRest();
            return false; // nothing is known yet
        }
        // Any status other than 350 means no resume.
        ResumeKnown(client->StatusCode() == ReplyRestAccepted);
        return true;
    case TFtpRequest::RestGet:
        if (checkingRest) {
            RestChecked();
            return true;
        }
        // A 502 to the transfer falls back to a plain download, which only a fresh part at byte 0
        // can use.
        if (error == ReplyNotImplemented) {
            SetResumeSupport(false);
            State = pdsResumeInfoKnown;
            NoResume();
            return true;
        }
        // Whether the transfer ended or broke, Complete judges the part by its bytes.
        Complete();
        return true;
    case TFtpRequest::Get:
        Complete();
        return true;
    }
    return true;
}

// A request the client does not take (its connection is gone) fails the part.
void TFTPPartDownloader::Issue(bool (TFtpClient::*request)())
{
    // A call through a member pointer: Issue(&TFtpClient::Cwd) runs client->Cwd(). The client must
    // exist.
    if (!(client.get()->*request)())
        SetError(fmeLostConnection, StatusTexts().LostConnection);
}

void TFTPPartDownloader::ResumeKnown(bool supported)
{
    SetResumeSupport(supported);
    State = pdsResumeInfoKnown;
    if (supported)
        Issue(&TFtpClient::RestGet);
    else
        NoResume();
}

bool TFTPPartDownloader::NeedsRestCheck() const
{
    // The check is needed only when resuming at a nonzero offset in a file of at least 2 bytes,
    // and at most until it once succeeds on this client.
    return !restChecked && client->ResumeAt > 0 && RemoteFileSize > 1;
}

// The last byte, counted and not kept, with the client's settings for the part put back
// once it has arrived.
void TFTPPartDownloader::CheckRest()
{
    checkingRest = true;
    client->LocalFileName.clear();
    // For example, with a 10000-byte file, REST 9999 should bring exactly one byte.
    client->ResumeAt = RemoteFileSize - 1;
    client->StopMark = 2;
    Issue(&TFtpClient::RestGet);
}

void TFTPPartDownloader::RestChecked()
{
    checkingRest = false;
    // Any other count means the offset was not honoured or the transfer broke.
    const bool honoured = client->ByteCount() == 1;
    client->LocalFileName = FileName;
    client->ResumeAt = StartByte + ExistingBytes;
    client->WriteOffset = ExistingBytes;
    client->StopMark = StopMark();
    // A failure with the connection gone is reported as a lost connection, not as missing resume
    // support.
    if (!honoured && !client->Connected())
        return SetError(fmeLostConnection, StatusTexts().LostConnection);
    restChecked = honoured;
    ResumeKnown(honoured);
}

// Without REST only a part that starts at the file's beginning, with nothing in its
// part file yet, can be fetched: anything else would put byte 0 in the wrong place.
void TFTPPartDownloader::NoResume()
{
    // For example, StartByte 0 with an empty part file gets a plain transfer written from offset
    // 0.
    if (StartByte < 1 && ExistingBytes == 0) {
        client->WriteOffset = 0;
        Issue(&TFtpClient::Get);
        return;
    }
    SetError(fmeResumeNotSupported, StatusTexts().ResumeNotSupported);
}

// A part is whole when its file holds the range, or, open-ended, the rest of the file
// as SIZE gave it.
void TFTPPartDownloader::Complete()
{
    if (!client->LocalWriteError().isEmpty())
        return SetError(fmeCouldNotConnect, CouldntWriteText(FileName, client->LocalWriteError()));
    // ".0" may hold the other ranges past its own: there what this transfer wrote counts.
    const qint64 size = StartByte == 0 ? ExistingBytes + client->ByteCount() : PartFileSize(FileName);
    // For example, an open-ended part starting at 4000 that holds 6000 bytes of a 10000-byte file
    // is whole.
    const bool whole = EndByte > 0 ? size >= RangeLength() : StartByte + size >= RemoteFileSize;
    if (whole)
        State = pdsPartDone;
    else
        SetError(fmeLostConnection, StatusTexts().LostConnection);
}

void TFTPPartDownloader::Stop()
{
    Guarded("procedure TFTPPartDownloader.Stop", [&] {
        client.reset();
        Change();
    });
}

void TFTPPartDownloader::Abort()
{
    Guarded("procedure TFTPPartDownloader.Abort", [&] {
        TPartDownloader::Abort();
        Halt(pdsAborted);
    });
}

void TFTPPartDownloader::Pause()
{
    Guarded("procedure TFTPPartDownloader.Pause", [&] {
        TPartDownloader::Pause();
        Halt(pdsPaused);
    });
}

// Closes the connection at once: nothing of the transfer is waited for.
void TFTPPartDownloader::Halt(TPartDownloaderState state)
{
    client.reset();
    State = state;
    // An aborted part loses its file; a paused one keeps it for a later resume.
    if (state == pdsAborted)
        QFile::remove(FileName);
    Change();
}
