/*
 * Connects to a local stream socket at a path, either only to learn whether anything accepts there
 * or to send one hand-over message and read its reply. ConnectTo gives a connected descriptor or
 * -1 with errno kept from connect, and StateOf turns that errno into a socket state. SendHandOver
 * checks that the text fits, retries connecting until wait.TimeoutMs has passed, pausing between
 * tries, and then sends the whole encoded frame and reads the fixed-size reply. Connected is set
 * as soon as a connection exists, while Reply is set only once the send succeeded, and it reads 0
 * when the reply is cut short or does not decode.
 */
#include "platform/instance/HandOverClient.h"

#include "platform/base/Clock.h"
#include "platform/base/FileDescriptor.h"
#include "platform/base/Guard.h"
#include "platform/instance/HandOverMessage.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
// A connected stream socket, or -1 with errno set.
int ConnectTo(const QString& path)
{
    const QByteArray name = path.toLocal8Bit();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path needs room for a terminating NUL, so a name of exactly sizeof(sun_path) bytes is
    // refused; the zeroed address supplies the NUL after the memcpy.
    if (name.size() >= qsizetype(sizeof(address.sun_path))) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(address.sun_path, name.constData(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int connected;
    do
        connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (connected != 0 && errno == EINTR);
    if (connected == 0)
        return fd;
    // close may overwrite errno, so connect's reason is saved and restored for the caller's
    // StateOf.
    const int reason = errno;
    close(fd);
    errno = reason;
    return -1;
}

THandOverSocketState StateOf(int fd, int reason)
{
    if (fd >= 0)
        return THandOverSocketState::Live;
    // ECONNREFUSED means the socket file exists but nobody accepts on it; ENOENT means there is no
    // file at all.
    if (reason == ECONNREFUSED)
        return THandOverSocketState::Refused;
    if (reason == ENOENT)
        return THandOverSocketState::Absent;
    return THandOverSocketState::Failed;
}

bool SendAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a peer that has closed into an error return instead of SIGPIPE. A
        // return of 0 counts as failure, so the loop cannot spin without progress.
        const ssize_t n = send(fd, bytes.constData() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

qint64 ReceiveReply(int fd)
{
    QByteArray bytes;
    char block[HandOverReplySize];
    // recv asks only for the bytes still missing, so nothing past the reply is taken; an early
    // close or an error gives 0.
    while (bytes.size() < HandOverReplySize) {
        const ssize_t n = recv(fd, block, HandOverReplySize - bytes.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        bytes.append(block, n);
    }
    return DecodeHandOverReply(bytes).value_or(0);
}

void Pause(const THandOverWait& wait)
{
    if (wait.Pause)
        wait.Pause(wait.RetryMs);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(wait.RetryMs));
}
}

THandOverSocketState ProbeHandOverSocket(const QString& path)
{
    THandOverSocketState state = THandOverSocketState::Failed;
    Guarded("function ProbeHandOverSocket(Path: string): THandOverSocketState", [&] {
        const TFileDescriptor socket(ConnectTo(path));
        // errno is read straight after ConnectTo, before the descriptor is closed at the end of
        // the lambda; for a live socket it is not looked at.
        state = StateOf(socket.fd, errno);
    });
    return state;
}

THandOverResult SendHandOver(const QString& path, QByteArrayView text, quint64 data, const THandOverWait& wait)
{
    THandOverResult result;
    Guarded("function SendHandOver(Path, Text: string; Data: NativeUInt): THandOverResult", [&] {
        if (!FitsHandOver(text)) {
            LogError("function SendHandOver(Path, Text: string; Data: NativeUInt): THandOverResult", "text too long to hand over");
            return;
        }
        // Unsigned differences of tick counts stay right across the 32-bit wrap: a start of
        // 0xFFFFFF00 and a now of 0x100 give 0x200, that is 512 ms.
        const uint32_t start = GetTickCount();
        int fd;
        // The first try happens without a pause, and the timeout is checked only after a failure,
        // so a TimeoutMs of 0 still makes exactly one attempt.
        while ((fd = ConnectTo(path)) < 0) {
            if (GetTickCount() - start >= uint32_t(wait.TimeoutMs))
                return;
            Pause(wait);
        }
        const TFileDescriptor socket(fd);
        result.Connected = true;
        if (SendAll(socket.fd, EncodeHandOver(data, text)))
            result.Reply = ReceiveReply(socket.fd);
    });
    return result;
}
