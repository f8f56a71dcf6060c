#include "platform/ini/GroupSync.h"

#include "platform/base/Guard.h"

#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
struct TRequest {
    QStringList Folders;
    std::function<void(bool)> Done;
    TGroupSync::TAnswer Answer;
};

// syncfs of the folder's file system unless one of synced (devices) was synced already
// in this pass. False when the folder cannot be opened or the sync fails.
bool SyncFileSystemOf(const QString& folder, std::set<dev_t>& synced)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0;
    if (ok && synced.insert(status.st_dev).second)
        ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}
}

struct TGroupSync::TState {
    static constexpr auto LingerTime = std::chrono::milliseconds(100);
    static constexpr auto GatherTime = std::chrono::milliseconds(5);

    std::mutex Lock;
    std::condition_variable Settled;
    std::condition_variable Wake; // a request came, or the waiting thread is to end
    bool EndIdle = false; // set while WaitForAll waits
    std::vector<TRequest> Queue;
    bool WorkerStarted = false;
    std::thread Worker; // joined once it has ended, before the next starts
    int Passes = 0;
    QObject* Receiver = nullptr; // on the first user's thread; lives as long as the state

    void Work()
    {
        for (;;) {
            std::vector<TRequest> batch;
            {
                // The thread waits a little for the next request (a list of small files
                // asks many times a second), but none stays behind while nothing is asked
                // (tests that need a single-threaded process for a mount namespace wait
                // for that through WaitForAll, which ends the wait at once).
                std::unique_lock<std::mutex> lock(Lock);
                if (Queue.empty())
                    Wake.wait_for(lock, LingerTime, [&] { return !Queue.empty() || EndIdle; });
                if (Queue.empty()) {
                    WorkerStarted = false;
                    Settled.notify_all();
                    return;
                }
                // A pass commits the file system's journal, which holds up everyone
                // writing there: the requests of the next few milliseconds join this one.
                Wake.wait_for(lock, GatherTime, [&] { return EndIdle; });
                batch.swap(Queue);
            }
            std::set<dev_t> synced;
            std::vector<bool> results;
            for (const TRequest& request : batch) {
                bool ok = true;
                for (const QString& folder : request.Folders)
                    ok = SyncFileSystemOf(folder, synced) && ok;
                results.push_back(ok);
            }
            {
                std::lock_guard<std::mutex> lock(Lock);
                ++Passes;
            }
            Settled.notify_all();
            for (size_t i = 0; i < batch.size(); ++i) {
                if (!batch[i].Done)
                    continue;
                if (batch[i].Answer == TAnswer::OnWorker) {
                    batch[i].Done(results[i]);
                    continue;
                }
                QMetaObject::invokeMethod(
                    Receiver,
                    [done = std::move(batch[i].Done), ok = bool(results[i])] {
                        Guarded("procedure TGroupSync.Answer", [&] { done(ok); });
                    },
                    Qt::QueuedConnection);
            }
        }
    }
};

TGroupSync::TGroupSync() : State(new TState)
{
    State->Receiver = new QObject;
}

void TGroupSync::Request(const QStringList& folders, std::function<void(bool ok)> done, TAnswer answer)
{
    {
        std::lock_guard<std::mutex> lock(State->Lock);
        State->Queue.push_back({folders, std::move(done), answer});
        State->Wake.notify_one();
        if (!State->WorkerStarted) {
            if (State->Worker.joinable())
                State->Worker.join(); // it has ended or is about to
            State->Worker = std::thread([state = State] { state->Work(); });
            State->WorkerStarted = true;
        }
    }
}

int TGroupSync::Passes() const
{
    std::lock_guard<std::mutex> lock(State->Lock);
    return State->Passes;
}

bool TGroupSync::WaitForAll(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(State->Lock);
    State->EndIdle = true;
    State->Wake.notify_one();
    const bool ended =
        State->Settled.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !State->WorkerStarted; });
    State->EndIdle = false;
    if (!ended)
        return false;
    if (State->Worker.joinable())
        State->Worker.join();
    return true;
}

TGroupSync& GroupSync()
{
    static TGroupSync* const instance = new TGroupSync;
    return *instance;
}
