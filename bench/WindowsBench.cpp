// corvane_windows_bench updateinfo
//   Times TForm_Download::UpdateInfo of a progress window with 20 slot rows whose
//   byte counts change on every call (offscreen), and prints median, 99th percentile
//   and worst case in milliseconds.
// corvane_windows_bench download URL OUTPUT [ARCHIVE FOLDER]
//   Downloads URL in one part as the program does (TDownloader on the main thread)
//   while, given ARCHIVE, a TZipExtraction extracts it into FOLDER; prints the
//   download's throughput, the extraction's time, and the longest time the main thread
//   did not get to a 10 ms timer beyond those 10 ms.
#include "coordination/DownloadSystem.h"
#include "engine/Downloader.h"
#include "engine/Pinger.h"
#include "engine/ZipExtraction.h"
#include "records/LocalDownloadinfo.h"
#include "records/StatusTexts.h"
#include "ui/Form_Download.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
// Answers every ping at once with 1, so no real ping is sent.
class TNoPinger : public TPinger {
public:
    std::optional<int> Ping(const QString&) override { return 1; }
};

// Builds 20 slots on a 1 GiB record without starting the download. It then rewrites every slot
// 3000 times and times each UpdateInfo call.
int UpdateInfoBench()
{
    TDownloadSystem system;
    TLocalDownloadinfo record(std::make_unique<TUrl>("http://127.0.0.1:9/archive.bin"));
    record.LocalFileName = "/tmp/archive.bin";
    record.FileSize = qint64(1) << 30;
    TDownloader downloader(&record, 20, false, false, std::make_shared<TNoPinger>());
    TFileMirror mirror("http://mirror.example.org/archive.bin");
    // Slots are added until exactly 20 exist, however many the constructor made.
    while (downloader.Slots.NumberOfSlots() < 20)
        downloader.Slots.NewSlot();
    TForm_Download window(system, downloader);
    window.show();
    QApplication::processEvents();
    std::vector<double> times;
    for (int round = 0; round < 3000; ++round) {
        for (int index = 0; index < 20; ++index) {
            TPartDownloadSlot* slot = downloader.Slots.GetSlot(index);
            // The slot's part downloader is dropped, and its mirror points at a local object that
            // outlives every call.
            slot->PartDownloader.reset();
            slot->Mirror = &mirror;
            // Counts differ per slot and per round, so each call sees changed figures: round 2,
            // slot 3 gives 81925.
            slot->SavedCount = qint64(round) * 40961 + index;
            // Rounds 0, 50, 100 and so on show ContactingHost, so the status text changes as well.
            slot->StatusText = round % 50 ? StatusTexts().Downloading : StatusTexts().ContactingHost;
        }
        QElapsedTimer clock;
        clock.start();
        window.UpdateInfo(downloader);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Painting every tenth round, outside the timed span, keeps paint work out of the measured
        // times.
        if (round % 10 == 0)
            QApplication::processEvents(); // paints, as the event loop would between updates
    }
    // Once sorted, the percentiles are read by index: of 3000 times, the median is entry 1500 and
    // p99 is entry 2970.
    std::sort(times.begin(), times.end());
    std::printf("UpdateInfo, 20 slots, %zu calls: median %.3f ms, p99 %.3f ms, worst %.3f ms (rows %d)\n",
                times.size(), times[times.size() / 2], times[times.size() * 99 / 100], times.back(), window.Rows());
    return 0;
}

int DownloadBench(const QString& url, const QString& output, const QString& archive, const QString& folder)
{
    TLocalDownloadinfo record(std::make_unique<TUrl>(url));
    record.LocalFileName = output;
    QElapsedTimer clock;
    clock.start();
    // -1 marks a phase that never ended.
    qint64 longestGap = 0, lastTick = 0, fetchedMs = -1, extractedMs = -1, bytesWhileExtracting = 0;
    TDownloader* running = nullptr;
    QTimer ticks;
    // The gap is how far past its 10 ms period the timer fired, and the largest one is kept: ticks
    // at 100 and 135 ms give 25.
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick - 10);
        lastTick = now;
    });
    ticks.start(10);
    std::unique_ptr<TZipExtraction> extraction;
    if (!archive.isEmpty())
        extraction = std::make_unique<TZipExtraction>(archive, folder, [&](const TExtractResult& result) {
            extractedMs = clock.elapsed();
            bytesWhileExtracting = running ? running->TransferCount() : 0;
            if (!result.Ok())
                std::fprintf(stderr, "extraction failed: %s\n", qPrintable(ExtractFailureText(result)));
        });
    int status = 1;
    TDownloader downloader(&record, 1, false, true, std::make_shared<TNoPinger>());
    // Cleared in OnAllPartsDone, which is how the extraction callback tells that the download is
    // over.
    running = &downloader;
    downloader.OnDownloadError = [&](TDownloader* d) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(d->StatusText));
        QApplication::exit(1);
    };
    downloader.OnAllPartsDone = [&](TDownloader* d) {
        d->UpdateTimer.stop();
        fetchedMs = clock.elapsed();
        status = 0;
        running = nullptr;
        QApplication::exit(0);
    };
    downloader.StartDownload();
    QApplication::exec();
    const double seconds = fetchedMs / 1000.0;
    std::printf("download %.1f MiB in %.2f s = %.1f MB/s; extraction %s; longest main-thread stall %lld ms\n",
                record.FileSize / 1048576.0, seconds, record.FileSize / 1e6 / seconds,
                archive.isEmpty() ? "none"
                : extractedMs < 0 ? "still running when the download ended"
                                  : qPrintable(QString::asprintf("done at %.2f s, download meanwhile %.1f MB/s",
                                                                 extractedMs / 1000.0,
                                                                 bytesWhileExtracting / 1e3 / double(extractedMs))),
                static_cast<long long>(longestGap));
    // The extraction is released and its threads are waited for, up to 60 s, before the part files
    // are deleted.
    extraction.reset();
    TZipExtraction::WaitForThreads(60000);
    record.DeletePartFiles();
    return status;
}
}

int main(int argc, char** argv)
{
    // Set before QApplication exists, so every window is made offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    // Settings and data go to a temporary folder that is removed when main returns.
    qputenv("CORVANE_HOME", home.path().toLocal8Bit());
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == "updateinfo")
        return UpdateInfoBench();
    // download takes URL and OUTPUT, or those plus ARCHIVE and FOLDER. value() gives "" for absent
    // ones, and an empty ARCHIVE means no extraction.
    if (arguments.value(1) == "download" && (arguments.size() == 4 || arguments.size() == 6))
        return DownloadBench(arguments[2], arguments[3], arguments.value(4), arguments.value(5));
    std::fprintf(stderr, "usage: corvane_windows_bench updateinfo | download URL OUTPUT [ARCHIVE FOLDER]\n");
    return 2;
}
