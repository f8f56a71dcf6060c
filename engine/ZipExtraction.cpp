/*
 * Runs one archive's extraction on an extract worker thread at idle priority and hands the result
 * back through a Synchronizer to the object's thread, where Report calls OnExtracted. The shared
 * Stop flag and Synchronizer outlive the object, so destroying it asks the worker to stop and
 * makes a late result go nowhere without waiting for it. RunningThreads and WaitForThreads let
 * exit and tests wait for workers left behind.
 */
#include "engine/ZipExtraction.h"

#include "engine/WorkerThreads.h"
#include "platform/base/Guard.h"

#include <QFile>
#include <QObject>
#include <QTimer>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
TWorkerThreads& ExtractThreads()
{
    static TWorkerThreads threads;
    return threads;
}

std::string FileSystemName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}
}

void LowerThreadPriority()
{
    // SCHED_IDLE, nice 19 for this thread's id, and the idle I/O class, so extracting yields CPU
    // and disk to downloads; failures are ignored.
    sched_param idle {};
    ::sched_setscheduler(0, SCHED_IDLE, &idle); // 0: this thread only on Linux
    ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 19);
    // The I/O priority value is the class shifted by 13, here 3 << 13.
    constexpr int ioprioWhoProcess = 1, ioprioClassIdle = 3, ioprioClassShift = 13;
    ::syscall(SYS_ioprio_set, ioprioWhoProcess, 0, ioprioClassIdle << ioprioClassShift);
}

TZipExtraction::TZipExtraction(const QString& archive, const QString& folder,
                               std::function<void(const TExtractResult&)> onExtracted)
    : Archive(archive), Folder(folder), OnExtracted(std::move(onExtracted)), Synchronizer(TSynchronizer::Create()),
      Stop(std::make_shared<std::atomic<bool>>(false)), Context(std::make_unique<QObject>())
{
    Guarded("constructor TZipExtraction.Create", [&] {
        try {
            ExtractThreads().Start([archive = FileSystemName(Archive), folder = FileSystemName(Folder),
                                    synchronizer = Synchronizer, stop = Stop, self = this] {
                LowerThreadPriority();
                TExtractResult result;
                Guarded("procedure TZipExtraction.Execute", [&] {
                    result = ExtractAllFromZipFile(archive, folder, stop.get());
                });
                if (result.Failure == TExtractFailure::None && result.Folder.empty())
                    result.Failure = TExtractFailure::CouldntWrite; // the guard caught a failure
                synchronizer->Synchronize([self, result] { self->Report(result); });
            });
        } catch (...) {
            // Posted to the event loop so the handler never runs inside the constructor; Context
            // dies with the object, which drops the call. The rethrow leaves the failure to
            // Guarded.
            QTimer::singleShot(0, Context.get(), [this] { Report({TExtractFailure::CouldntWrite, {}, {}, 0}); });
            throw;
        }
    });
}

TZipExtraction::~TZipExtraction()
{
    // Unlike a wait, this returns at once; the worker stops between blocks, and its extraction
    // then removes what it made.
    Stop->store(true);
    Synchronizer->Close();
}

void TZipExtraction::Report(const TExtractResult& result)
{
    Guarded("procedure TZipExtraction.OnTerminateProc", [&] {
        HasFinished = true;
        if (const auto handler = OnExtracted)
            handler(result);
    });
}

int TZipExtraction::RunningThreads()
{
    return ExtractThreads().Running();
}

bool TZipExtraction::WaitForThreads(int timeoutMs)
{
    return ExtractThreads().WaitForAll(timeoutMs);
}
