// Whole downloads through the downloader against nginx and pyftpdlib: how the file is
// split, files that are not split, servers without resume or without a length, the
// download that may not start yet.
#include "engine/BuildJournal.h"
#include "engine/CombineParts.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/engine/FtpTestHelpers.h"
#include "tests/engine/downloader/DownloadHarness.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FtpFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LighttpdFixture.h"
#include "tests/support/NginxFixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
using Ranges = std::vector<std::pair<qint64, qint64>>;

class NginxDownloadTest : public DownloaderTest {
protected:
    // Serves content as www/file.bin; limitRate per connection keeps slot 0 from racing
    // through the ranges of the others before they connect.
    void Serve(const QByteArray& content, qint64 limitRate = 0)
    {
        ASSERT_TRUE(QDir().mkpath(Path("www")));
        ASSERT_TRUE(WriteWholeFile(Path("www/file.bin"), content));
        ASSERT_TRUE(nginx.Start(Path("www"), {.limitRate = limitRate})) << nginx.Error().toStdString();
    }

    NginxFixture nginx;
};
}

TEST_F(NginxDownloadTest, SplitsIntoRangesAfterWhatTheFirstPartHolds)
{
    struct Case {
        qint64 size;
        qint64 held; // already in ".0" before the probe
        Ranges ranges;
        QStringList parts;
    } cases[] = {
        {1'000'000, 0, {{0, 249'999}, {250'000, 499'999}, {500'000, 749'999}, {750'000, 999'999}},
         {"0", "250000", "500000", "750000"}},
        {1'000'001, 1, {{0, 250'000}, {250'001, 500'000}, {500'001, 750'000}, {750'001, 1'000'000}},
         {"0", "250001", "500001", "750001"}},
        // Shares of 250,000.5 and 250,001.5 bytes round to the even neighbour.
        {1'000'002, 0, {{0, 249'999}, {250'000, 499'999}, {500'000, 749'999}, {750'000, 1'000'001}},
         {"0", "250000", "500000", "750000"}},
        {1'000'006, 0, {{0, 250'001}, {250'002, 500'003}, {500'004, 750'005}, {750'006, 1'000'005}},
         {"0", "250002", "500004", "750006"}},
    };
    const QByteArray content = Pattern(1'000'006);
    Serve(content, 2'000'000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray file = content.left(c.size);
        ASSERT_TRUE(WriteWholeFile(Path("www/file.bin"), file));
        NewRecord(nginx.Url("file.bin"));
        ASSERT_TRUE(WriteWholeFile(record->TempFileName() + ".0", file.left(c.held)));
        Start();
        ASSERT_TRUE(WaitForEnd());

        EXPECT_EQ(events.rangesAtSplit, c.ranges);
        EXPECT_EQ(events.allPartsDone, 1);
        EXPECT_EQ(events.downloadError, 0);
        EXPECT_EQ(events.fileSizeRequestDone, 1);
        EXPECT_EQ(events.resume, 1);
        EXPECT_EQ(downloader->AllowResume, "Yes");
        EXPECT_EQ(record->FileSize, c.size);
        EXPECT_EQ(record->NumOfParts, 4);
        EXPECT_EQ(record->StateCode, pdsDone);
        EXPECT_EQ(downloader->TransferCount(), c.size);
        EXPECT_PRED2(ZeroAndLastRangesOf, PartFiles(), c.parts);
        EXPECT_TRUE(Combined() == file);
        Finish();
    }
}

// A server limiting every connection makes all ranges end together: the target has
// been built while they arrived, so little is left for the combiner after the last byte.
TEST_F(NginxDownloadTest, RangesEndingTogetherLeaveLittleToJoin)
{
    const QByteArray content = Pattern(8 << 20);
    Serve(content, 2 << 20);
    NewRecord(nginx.Url("file.bin"));
    Start();
    qint64 leftToJoin = -1;
    const auto counted = downloader->OnAllPartsDone;
    downloader->OnAllPartsDone = [&](TDownloader* d) {
        TExtents built;
        if (ParseJournal(ReadWholeFile(record->TempFileName() + ".built").toStdString(), content.size(), built))
            leftToJoin = content.size() - CoveredBytes(built);
        counted(d);
    };
    ASSERT_TRUE(WaitForEnd(30'000));
    ASSERT_EQ(events.allPartsDone, 1);
    EXPECT_EQ(downloader->Slots.NumberOfSlots(), 4);
    EXPECT_GE(leftToJoin, 0) << "a journal is there";
    EXPECT_LT(leftToJoin, content.size() / 4) << "less than one range waits for the combiner";
    EXPECT_TRUE(Combined() == content);
    ASSERT_TRUE(TCombineParts::WaitForThreads(5000)); // the parts go after the hand-over
    EXPECT_EQ(PartFiles(), QStringList());
    EXPECT_FALSE(QFile::exists(record->TempFileName() + ".target"));
    EXPECT_FALSE(QFile::exists(record->TempFileName() + ".built"));
}

TEST_F(NginxDownloadTest, WhatIsTooSmallToSplitIsFetchedByTheFirstSlotAlone)
{
    struct Case {
        qint64 size;
        int smallestSplitSize; // KB
        Ranges ranges;
        qint64 smallestPart = 1;
    } cases[] = {
        {50'000, 100, {}},
        {6, 0, {}}, // shares of 2 bytes would leave the last range empty
        {7, 0, {{0, 1}, {2, 3}, {4, 5}, {6, 6}}}, // one byte for the last range is enough
        // No range smaller than the smallest part: fewer connections, or the first alone.
        {50'000, 0, {{0, 24'999}, {25'000, 49'999}}, 20'000},
        {50'000, 0, {{0, 16'666}, {16'667, 33'333}, {33'334, 49'999}}, 16'000},
        {50'000, 0, {}, 25'001},
    };
    const QByteArray content = Pattern(50'000);
    Serve(content);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Write(Setting::SmallestSplitSize, c.smallestSplitSize);
        smallestPart = c.smallestPart;
        const QByteArray file = content.left(c.size);
        ASSERT_TRUE(WriteWholeFile(Path("www/file.bin"), file));
        ASSERT_TRUE(Run(nginx.Url("file.bin")));
        EXPECT_EQ(events.rangesAtSplit, c.ranges);
        EXPECT_EQ(events.allPartsDone, 1);
        if (c.ranges.empty()) {
            EXPECT_EQ(downloader->Slots.NumberOfSlots(), 1);
            EXPECT_EQ(record->NumOfParts, 1);
            EXPECT_EQ(PartFiles(), QStringList{"0"});
        }
        EXPECT_TRUE(Combined() == file);
        Finish();
    }
}

TEST_F(NginxDownloadTest, ServerWithoutResumeIsNotSplitAndStartsOverLater)
{
    const QByteArray content = Pattern(300'000);
    Serve(content);
    ASSERT_TRUE(Run(nginx.Url("norange/file.bin")));
    EXPECT_EQ(events.allPartsDone, 1);
    EXPECT_EQ(events.resume, 1);
    EXPECT_EQ(downloader->ResumeSupport, 1);
    EXPECT_EQ(downloader->AllowResume, "No");
    EXPECT_EQ(downloader->Slots.NumberOfSlots(), 1);
    EXPECT_EQ(record->NumOfParts, -1);
    EXPECT_TRUE(Combined() == content);
    Finish();

    // A later run that holds part of the file cannot go on from there: it drops the part
    // and starts again from byte 0, saying so, instead of failing.
    StoredRecord(nginx.Url("norange/file.bin"), content.size(), {{0, content.left(1000)}});
    record->NumOfParts = -1;
    Start();
    QStringList statuses;
    downloader->OnSlotChange = [&](TDownloader*, TPartDownloadSlot*) { statuses.append(record->Status()); };
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(events.downloadError, 0) << record->Status().toStdString();
    EXPECT_EQ(events.allPartsDone, 1);
    EXPECT_TRUE(statuses.contains(StatusTexts().ResumeNotSupportedStartingOver)) << statuses.join(", ").toStdString();
    EXPECT_TRUE(record->ResumeOff);
    EXPECT_TRUE(TLocalDownloadinfo(nullptr, record->TempFileName()).ResumeOff) << "saved";
    EXPECT_TRUE(Combined() == content);
}

// lighttpd answers a range on HTTP/1.0 with the whole file and on HTTP/1.1 with 206:
// asked again as HTTP/1.1 it is split and resumed like any other server.
TEST_F(DownloaderTest, AServerThatIgnoresRangesOnHttp10IsSplitAndResumedOverHttp11)
{
    const QByteArray content = Pattern(1'000'000);
    ASSERT_TRUE(QDir().mkpath(Path("www")));
    ASSERT_TRUE(WriteWholeFile(Path("www/f.bin"), content));
    LighttpdFixture lighttpd;
    ASSERT_TRUE(lighttpd.Start(Path("www"))) << lighttpd.Error().toStdString();
    ASSERT_TRUE(Run(lighttpd.Url("f.bin")));
    EXPECT_EQ(events.downloadError, 0) << record->Status().toStdString();
    EXPECT_EQ(events.allPartsDone, 1);
    EXPECT_EQ(events.rangesAtSplit.size(), 4u);
    EXPECT_EQ(downloader->AllowResume, "Yes");
    EXPECT_TRUE(Combined() == content);
    Finish();

    // Resumed from the parts a killed run left, by a process that has not met the
    // server before (another port).
    LighttpdFixture fresh;
    ASSERT_TRUE(fresh.Start(Path("www"))) << fresh.Error().toStdString();
    StoredRecord(fresh.Url("f.bin"), content.size(),
                 {{0, content.left(100'000)}, {250'000, content.mid(250'000, 50'000)}, {500'000, {}},
                  {750'000, content.mid(750'000, 250'000)}});
    Start();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(events.downloadError, 0) << record->Status().toStdString();
    EXPECT_FALSE(record->ResumeOff);
    EXPECT_TRUE(Combined() == content);
}

TEST_F(NginxDownloadTest, MayNotStartPausesAfterTheProbeWithoutSplitting)
{
    Serve(Pattern(1'000'000));
    NewRecord(nginx.Url("file.bin"));
    Start(4, false, false, false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.pause == 2; }));
    EXPECT_TRUE(downloader->Paused);
    EXPECT_EQ(events.fileSizeRequestDone, 1);
    EXPECT_EQ(downloader->ResumeSupport, 0);
    EXPECT_EQ(downloader->Slots.NumberOfSlots(), 1);
    EXPECT_EQ(Slot(0).PartDownloader->State, pdsPaused);
    EXPECT_EQ(record->FileSize, 1'000'000);
    EXPECT_EQ(record->NumOfParts, -1);
    EXPECT_EQ(PartFiles(), QStringList{"0"});
    EXPECT_EQ(events.allPartsDone, 0);
}

TEST_F(DownloaderTest, AnswerWithoutLengthIsOnePartDoneWhenTheAnswerEnds)
{
    HttpTestServer server;
    ASSERT_TRUE(server.Listen());
    const QByteArray content = Pattern(300'000);
    HttpTestAnswer answer;
    answer.head = "HTTP/1.0 200 OK\r\nAccept-Ranges: bytes\r\n";
    answer.body = content;
    answer.bytesPerSecond = 600'000;
    server.Enqueue(answer);
    NewRecord(server.Url("file.bin"));
    Start(); // with its target known: the parts must not be reported done while .0 grows

    ASSERT_TRUE(ProcessEventsUntil([&] { return downloader->TransferCount() > 0; }));
    EXPECT_EQ(record->FileSize, -1);
    EXPECT_EQ(Slot(0).EndByte, 0);
    EXPECT_EQ(downloader->TimeLeft(), "N/A");
    EXPECT_TRUE(downloader->AllPartsDone()) << "as the chain sees it, yet nothing may be joined";
    EXPECT_EQ(events.allPartsDone, 0);

    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(events.allPartsDone, 1);
    EXPECT_EQ(downloader->Slots.NumberOfSlots(), 1);
    EXPECT_EQ(record->NumOfParts, 1);
    EXPECT_EQ(downloader->TransferCount(), content.size());
    EXPECT_TRUE(Combined() == content);
    EXPECT_GE(events.update, 2) << "every 100 ms while it ran";
    EXPECT_NE(downloader->TransferRate(), "N/A");
}

TEST_F(DownloaderTest, FtpDownloadIsSplitLikeHttp)
{
    Write(Setting::SmallestSplitSize, 1);
    // pyftpdlib sometimes never opens the active data connection of a session's second
    // transfer while other throttled transfers run (Python's own FTP client sees it
    // too); a range's check that REST is honoured is such a first transfer.
    Write(Setting::PassiveMode, true);
    FtpFixture::Options options;
    // pyftpdlib sends in bursts of 64 KiB blocks and then waits out the second, so each
    // range needs two of them: the others have data before the first range is full.
    options.bytesPerSecond = 30'000;
    FtpFixture ftp(options);
    ASSERT_TRUE(ftp.Start());
    const QByteArray content = Pattern(400'000);
    ftp.AddFile("file.bin", content);
    ASSERT_TRUE(Run(QStringLiteral("ftp://127.0.0.1:%1/file.bin").arg(ftp.Port()), false, 60000))
        << ftp.Log().toStdString();
    EXPECT_EQ(events.downloadError, 0);
    EXPECT_EQ(events.allPartsDone, 1);
    EXPECT_EQ(events.rangesAtSplit,
              (Ranges{{0, 99'999}, {100'000, 199'999}, {200'000, 299'999}, {300'000, 399'999}}));
    EXPECT_EQ(downloader->AllowResume, "Yes");
    EXPECT_EQ(record->NumOfParts, 4);
    EXPECT_PRED2(ZeroAndLastRangesOf, PartFiles(), (QStringList{"0", "100000", "200000", "300000"}));
    EXPECT_TRUE(Combined() == content);
}
