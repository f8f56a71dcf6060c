#pragma once
#include "engine/Synchronizer.h"
#include "engine/ZipArchive.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QObject;

// Extracts an archive (ExtractAllFromZipFile) on a worker thread at the lowest CPU and
// I/O priority, so a large archive never slows the downloads or the windows, and
// reports the result on the thread that made this object. The owner may destroy it at
// any moment, also from inside OnExtracted: the worker then stops at its next block,
// takes back what it made, and nothing is reported.
class TZipExtraction {
public:
    TZipExtraction(const QString& archive, const QString& folder, std::function<void(const TExtractResult&)> onExtracted);
    ~TZipExtraction();
    TZipExtraction(const TZipExtraction&) = delete;
    TZipExtraction& operator=(const TZipExtraction&) = delete;

    const QString Archive;
    const QString Folder;
    // Raised once; the handler may destroy this object.
    std::function<void(const TExtractResult&)> OnExtracted;

    bool Finished() const { return HasFinished; }

    // Extractions of the whole process still running; waiting (real time) for their end.
    static int RunningThreads();
    static bool WaitForThreads(int timeoutMs);

private:
    void Report(const TExtractResult& result);

    std::shared_ptr<TSynchronizer> Synchronizer;
    std::shared_ptr<std::atomic<bool>> Stop;
    std::unique_ptr<QObject> Context; // reports a worker that could not start
    bool HasFinished = false;
};

// Lowers the calling thread to the idle CPU scheduling class and idle I/O priority.
void LowerThreadPriority();
