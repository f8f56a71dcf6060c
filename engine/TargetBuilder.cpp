/*
 * Builds the download's target through SettleParts on a join worker thread while the owner keeps
 * working, with at most one step at a time. A step's TRun is shared by the owner and the worker,
 * so the destructor can ask it to stop and wait for it, while the step's result goes back through
 * the shared Synchronizer to Finished. Closing the Synchronizer first means a result delivered
 * late reaches nothing of a destroyed builder.
 */
#include "engine/TargetBuilder.h"

#include "engine/WorkerThreads.h"
#include "platform/base/Guard.h"

#include <QFile>
#include <chrono>

TTargetBuilder::TTargetBuilder(const QString& tmpFileName, qint64 fileSize)
    : TmpFileName(QFile::encodeName(tmpFileName).toStdString()), FileSize(fileSize),
      Synchronizer(TSynchronizer::Create())
{
}

TTargetBuilder::~TTargetBuilder()
{
    // First, so that the worker's result reaches nothing of this object.
    Synchronizer->Close();
    // A copy, so the TRun stays alive for the wait even if Current changes or is reset meanwhile.
    const std::shared_ptr<TRun> run = Current;
    if (!run)
        return;
    run->Stop = true;
    std::unique_lock lock(run->Lock);
    // Bounded, for a file system that hangs; the journal covers a worker left behind.
    if (!run->Changed.wait_for(lock, std::chrono::seconds(10), [&] { return run->Ended; }))
        LogError("destructor TTargetBuilder.Destroy", "the step did not stop");
}

bool TTargetBuilder::Settle(std::vector<TPartCount> parts)
{
    bool started = false;
    Guarded("procedure TTargetBuilder.Settle", [&] {
        if (Running)
            return;
        auto run = std::make_shared<TRun>();
        TJoinJob job;
        job.TmpFileName = TmpFileName;
        job.RemoteFSize = FileSize;
        // The worker holds its own references to run and synchronizer, so both outlive the
        // builder; self is used only inside Synchronize, which does nothing once Close has come.
        JoinThreads().Start([job, parts = std::move(parts), run, synchronizer = Synchronizer, self = this] {
            TJoinResult result{TJoinFailure::Stopped, {}};
            Guarded("procedure TTargetBuilder.Execute", [&] {
                // Keeps going only while neither Stop nor the destructor's Close has come; the two
                // progress numbers are ignored.
                result = SettleParts(job, parts, [&](qint64, qint64) { return !run->Stop && !synchronizer->IsClosed(); });
            });
            synchronizer->Synchronize([self, result] { self->Finished(result); });
            {
                std::lock_guard lock(run->Lock);
                run->Ended = true;
            }
            run->Changed.notify_all();
        });
        Current = std::move(run);
        // Reached only when Start did not throw, so a failed start leaves Current and Running as
        // they were and Settle returns false.
        Running = started = true;
    });
    return started;
}

void TTargetBuilder::Stop()
{
    if (Current)
        Current->Stop = true;
}

void TTargetBuilder::Finished(const TJoinResult& result)
{
    Guarded("procedure TTargetBuilder.Finished", [&] {
        Running = false;
        // Cleared before the handler runs, so the handler can call Settle again at once.
        Current.reset();
        if (const auto handler = OnSettled) // a copy: the handler may destroy us
            handler(result);
    });
}
