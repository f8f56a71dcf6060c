/*
 * Hashes a file on a join worker thread and sends the verdict back through a synchronizer shared
 * by the worker and the check. Closing it in the destructor drops a pending report and stops the
 * hash loop at its next piece. A failure to start a worker is reported through a zero-delay timer,
 * so it still arrives from the event loop.
 */
#include "engine/ChecksumCheck.h"

#include "engine/FileSteps.h"
#include "engine/Synchronizer.h"
#include "engine/WorkerThreads.h"
#include "platform/base/Guard.h"

#include <QFile>
#include <QObject>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {
// Read at once while hashing: large reads keep the system calls few.
constexpr size_t BufferBytes = 1 << 20;
}

TChecksumCheck::TChecksumCheck(const QString& fileName, const TChecksum& checksum,
                               std::function<void(TResult, const QString&)> onChecked)
    : OnChecked(std::move(onChecked)), Synchronizer(TSynchronizer::Create()), Context(std::make_unique<QObject>())
{
    // The worker takes its own copies of the encoded name and checksum plus a handle on the
    // synchronizer. It reaches the check only through Synchronize.
    auto work = [name = QFile::encodeName(fileName).toStdString(), checksum, synchronizer = Synchronizer, self = this] {
        TResult result = TResult::Unreadable;
        int error = 0;
        Guarded("procedure TChecksumCheck.Execute", [&] {
            const TFileHandle file = TFileHandle::Open(name, O_RDONLY);
            if (!file.IsOpen()) {
                error = errno;
                return;
            }
            std::vector<char> buffer(BufferBytes);
            QByteArray digest;
            error = HashFile(file.Get(), checksum.Algorithm, buffer, [&](qint64) { return !synchronizer->IsClosed(); },
                             digest);
            if (!error)
                result = digest == checksum.Digest ? TResult::Matches : TResult::Differs;
        });
        const QString text = error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
        synchronizer->Synchronize([self, result, text] { self->Report(result, text); });
    };
    try {
        JoinThreads().Start(std::move(work));
    } catch (...) {
        // The timer's context is Context, destroyed with the check, so a check destroyed first
        // gets no report.
        QTimer::singleShot(0, Context.get(), [this] { Report(TResult::Unreadable, QStringLiteral("no worker thread")); });
    }
}

TChecksumCheck::~TChecksumCheck()
{
    Synchronizer->Close();
}

void TChecksumCheck::Report(TResult result, const QString& error)
{
    Guarded("procedure TChecksumCheck.Report", [&] {
        if (const auto handler = OnChecked)
            handler(result, error);
    });
}
