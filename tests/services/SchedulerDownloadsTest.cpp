// The scheduler's window starting and pausing real downloads from a throttled nginx.
#include "engine/Downloader.h"
#include "platform/base/DateTime.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "services/Scheduler.h"
#include "tests/coordination/SystemHarness.h"

#include <QDir>
#include <QFileInfo>

namespace {
// A download-system harness with a scheduler added. The test calls OnTimer directly at chosen
// local times instead of waiting for real minutes to pass.
class SchedulerDownloadsTest : public DownloadSystemTest {
protected:
    // One check of the scheduler at the given local time; the clock runs freely again
    // afterwards, for the downloads.
    void CheckAt(TDateTime time)
    {
        TestClock::Set(time);
        scheduler.OnTimer();
        TestClock::Release();
    }
    TLocalDownloadinfo* RecordOf(const QString& name) const
    {
        // Finds a loaded record by its local file name under dl. It returns nullptr when none
        // matches, which the test asserts against.
        for (TLocalDownloadinfo* record : system->Records()) {
            if (record->LocalFileName == Path("dl/" + name))
                return record;
        }
        return nullptr;
    }

    TScheduler scheduler;
};
}

TEST_F(SchedulerDownloadsTest, TheWindowStartsScheduledDownloadsAndItsEndPausesThemAll)
{
    const QStringList names = {"a.bin", "b.bin", "c.bin"};
    ASSERT_TRUE(QDir().mkpath(Path("www")));
    for (const QString& name : names)
        ASSERT_TRUE(WriteWholeFile(Path("www/" + name), Content(300'000, name[0].toLatin1())));
    // At 20 000 bytes per second each 300 000-byte file needs about 15 s, so the downloads are
    // still running when the window closes. The access log lets the test count requests and bytes
    // per file.
    ASSERT_TRUE(nginx.Start(Path("www"), {.limitRate = 20'000, .accessLog = Path("access.log")}))
        << nginx.Error().toStdString();
    for (const QString& name : names) {
        // The records are stored as Scheduled before Create loads them, in the order a, b, c.
        StoreRecord(Path("dl/" + name), StatusTexts().Scheduled, 0, [&](TLocalDownloadinfo& record) {
            record.URL = std::make_unique<TUrl>(nginx.Url(name));
            record.StateCode = pdsScheduled;
        });
    }
    // A limit of 2 with three scheduled records leaves one queued when the window opens.
    Write(Setting::MaxSimultaneousDownloads, 2);
    Create();
    scheduler.StartDate = EncodeDate(2026, 1, 1);
    scheduler.EndDate = EncodeDate(2999, 12, 31);
    scheduler.StartTime = EncodeTime(10, 0, 0);
    scheduler.EndTime = EncodeTime(11, 0, 0);
    scheduler.OnTime = [this](TScheduler&) { system->DoOnSchedulerTime(); };
    scheduler.OnTimeOut = [this](TScheduler&) { system->DoOnSchedulerTimeOut(); };
    // 09:59 is one minute before StartTime 10:00, so nothing starts. 10:00 itself is inside the
    // window.
    CheckAt(EncodeDateTime({2026, 12, 14, 9, 59}));
    EXPECT_TRUE(system->ActiveDownloaders().isEmpty()) << "before the window";
    CheckAt(EncodeDateTime({2026, 12, 14, 10, 0}));
    // Two start, in the order the records were loaded; the limit queues the third.
    std::vector<TLocalDownloadinfo*> running;
    TLocalDownloadinfo* queued = nullptr;
    for (const QString& name : names) {
        TLocalDownloadinfo* record = RecordOf(name);
        ASSERT_NE(record, nullptr);
        if (system->AssociatedDownloader(record))
            running.push_back(record);
        else if (record->Status() == StatusTexts().Queued)
            queued = record;
    }
    ASSERT_EQ(running.size(), 2u);
    ASSERT_NE(queued, nullptr);
    // More than 20 000 bytes in each part file, about a second of throttled transfer, makes sure
    // the pause comes with partial data on disk.
    ASSERT_TRUE(WaitFor([&] {
        return TDownloadSystem::BytesDownloaded(running[0]->TempFileName()) > 20'000 &&
               TDownloadSystem::BytesDownloaded(running[1]->TempFileName()) > 20'000;
    }));

    // 11:01 is past EndTime 11:00, so this check ends the window.
    CheckAt(EncodeDateTime({2026, 12, 14, 11, 1}));
    EXPECT_TRUE(system->ActiveDownloaders().isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const TLocalDownloadinfo* record = RecordOf(name);
        EXPECT_EQ(record->Status(), StatusTexts().Scheduled);
        EXPECT_EQ(record->StateCode, pdsScheduled);
        // A record built from the temp file alone, without a system, shows that the Scheduled
        // status was written to disk and is not only held in memory.
        const TLocalDownloadinfo stored(nullptr, record->TempFileName());
        EXPECT_EQ(stored.Status(), StatusTexts().Scheduled) << "saved";
    }
    // Nothing runs on: not the queued one, whose room the pauses made, nor the paused.
    const qint64 held = TDownloadSystem::BytesDownloaded(running[0]->TempFileName());
    // The half-second wait gives the slots freed by the pauses time to be taken; the queued file's
    // request count must stay at zero.
    WaitFor([] { return false; }, 500);
    EXPECT_TRUE(system->ActiveDownloaders().isEmpty());
    EXPECT_EQ(nginx.Requests(QFileInfo(queued->LocalFileName).fileName()), 0);
    EXPECT_EQ(TDownloadSystem::BytesDownloaded(running[0]->TempFileName()), held);

    // The next day's window resumes them from their part files and they finish.
    Write(Setting::MaxSimultaneousDownloads, 3);
    CheckAt(EncodeDateTime({2026, 12, 15, 10, 0}));
    EXPECT_EQ(system->ActiveDownloaders().size(), 3);
    for (const QString& name : names) {
        ASSERT_TRUE(WaitForStatus(RecordOf(name), StatusTexts().Done, 60000)) << name.toStdString();
        EXPECT_EQ(ReadWholeFile(Path("dl/" + name)), Content(300'000, name[0].toLatin1()));
    }
    const QString first = QFileInfo(running[0]->LocalFileName).fileName();
    // The bound is twice the file size, counted from nginx's log of bytes sent for the first file.
    EXPECT_LT(nginx.BytesSent(first), 2 * 300'000) << "resumed, not fetched again";
}
