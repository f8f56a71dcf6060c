#pragma once
#include <QStringList>
#include <functional>

// Makes what was written into files durable in passes shared by everyone who asks: a
// worker thread answers each request after one syncfs of each of its folders' file
// systems that began after the request, so the requests that arrive while a pass runs
// share the next one, and no caller waits on the disk.
class TGroupSync {
public:
    // Where done runs: on the event loop of the thread that first used the group sync
    // (the main thread), or on the worker right after the pass (for a done that only
    // wakes a thread waiting for it: no hop through the event loop).
    enum class TAnswer { OnEventLoop, OnWorker };
    // done(ok) runs after the pass; ok is false when a folder could not be opened or its
    // file system reported an error while syncing.
    void Request(const QStringList& folders, std::function<void(bool ok)> done,
                 TAnswer answer = TAnswer::OnEventLoop);
    // Passes finished so far.
    int Passes() const;
    // Waits (real time) at most timeoutMs until every request made so far is synced and
    // the worker thread has ended; false when not. The answers still come through the
    // event loop.
    bool WaitForAll(int timeoutMs) const;

    struct TState;

private:
    friend TGroupSync& GroupSync();
    TGroupSync();
    TState* State; // leaked on purpose: the worker may outlive static destruction
};

// The program's group sync.
TGroupSync& GroupSync();
