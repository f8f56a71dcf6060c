#pragma once
#include "records/Checksum.h"

#include <QString>
#include <functional>
#include <memory>

class QObject;
class TSynchronizer;

// Whether a file already in place has a checksum, found on a worker thread (one of
// the join threads, which program exit waits for) so a large file does not hold up
// the event loop. The result reaches the creating thread through a synchronizer.
// Destroying the check first means it is never reported, and the worker stops at its
// next piece.
class TChecksumCheck {
public:
    enum class TResult { Matches, Differs, Unreadable };

    // Starts at once. onChecked runs once on this thread, with the read error's text
    // for Unreadable; it may destroy this check.
    TChecksumCheck(const QString& fileName, const TChecksum& checksum,
                   std::function<void(TResult result, const QString& error)> onChecked);
    ~TChecksumCheck();
    TChecksumCheck(const TChecksumCheck&) = delete;
    TChecksumCheck& operator=(const TChecksumCheck&) = delete;

private:
    void Report(TResult result, const QString& error);

    std::function<void(TResult, const QString&)> OnChecked;
    std::shared_ptr<TSynchronizer> Synchronizer;
    std::unique_ptr<QObject> Context; // delivers the failure to start a worker
};
