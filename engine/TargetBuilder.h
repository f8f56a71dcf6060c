#pragma once
#include "engine/PartJoin.h"
#include "engine/Synchronizer.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Builds a running download's target on a worker thread while its bytes still arrive
// (SettleParts in engine/PartJoin.h, with its journal), so that the join at the end is
// left with what came last. One step at a time; its result comes back on the thread
// that made the builder.
//
// Destroying the builder (also from inside OnSettled) or Stop lets a running step stop
// at its next piece; what it copied past the journal is simply copied again later. The
// destructor waits for that (at most one copy chunk), so nothing of this builder
// touches the files once it is gone.
class TTargetBuilder {
public:
    // Part files are tmpFileName + "." + start byte; fileSize is the download's.
    TTargetBuilder(const QString& tmpFileName, qint64 fileSize);
    ~TTargetBuilder();
    TTargetBuilder(const TTargetBuilder&) = delete;
    TTargetBuilder& operator=(const TTargetBuilder&) = delete;

    // Settles what the parts hold for good. False, doing nothing, while a step runs or
    // when no thread can be started.
    bool Settle(std::vector<TPartCount> parts);
    // The running step stops at its next piece; OnSettled still comes.
    void Stop();
    // A step has been started and OnSettled has not come yet.
    bool Busy() const { return Running; }

    // After each step; the handler may destroy the builder.
    std::function<void(const TJoinResult& result)> OnSettled;

private:
    void Finished(const TJoinResult& result);

    // What the owner and the worker of one step share.
    struct TRun {
        std::atomic<bool> Stop{false};
        std::mutex Lock;
        std::condition_variable Changed;
        bool Ended = false;
    };

    const std::string TmpFileName;
    const qint64 FileSize;
    std::shared_ptr<TSynchronizer> Synchronizer;
    std::shared_ptr<TRun> Current; // the running step
    bool Running = false;
};
