// What the downloader does when things go wrong or get in each other's way: dead
// mirrors, failing servers, a range taken over, stalled connections, credentials, and
// being destroyed while work is still under way.
#include "engine/BuildJournal.h"
#include "records/Settings.h"
#include "records/SiteManager.h"
#include "tests/engine/FtpTestHelpers.h"
#include "tests/engine/downloader/DownloadHarness.h"
#include "tests/support/EventLoop.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/NginxFixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <optional>
#include <optional>

namespace {
// A loopback address nobody listens on: connections to it are refused at once.
QString DeadBase(quint16 port)
{
    return QStringLiteral("http://127.0.0.2:%1/").arg(port);
}

// Compares hosts only, without ports, and returns the first match in list order; nullptr when no
// mirror has that host.
TFileMirror* MirrorOn(const TMirrorList& mirrors, const QString& host)
{
    for (TFileMirror* mirror : mirrors)
        if (mirror->Url.Host == host)
            return mirror;
    return nullptr;
}

// A file of four ranges of 10,000 bytes on the scriptable server.
class FourRangesTest : public DownloaderTest {
protected:
    // A smallest split size of 1 lets the 40,000-byte file split into four ranges of 10,000 bytes.
    // A failed Listen stops the test before its body runs.
    void SetUp() override
    {
        DownloaderTest::SetUp();
        Write(Setting::SmallestSplitSize, 1);
        ASSERT_TRUE(server.Listen());
    }

    HttpTestServer server;
    // With four parts the ranges start at 0, 10,000, 20,000 and 30,000, the start bytes that the
    // tests' ServeRanges shapers key on.
    const QByteArray content = Pattern(40'000);
};
}

TEST_F(DownloaderTest, SlotsLeaveADeadMirrorFromTheMirrorList)
{
    const QByteArray content = Pattern(1'000'000);
    ASSERT_TRUE(QDir().mkpath(Path("www")));
    ASSERT_TRUE(WriteWholeFile(Path("www/file.bin"), content));
    NginxFixture nginx;
    ASSERT_TRUE(nginx.Start(Path("www"), {.limitRate = 2'000'000})) << nginx.Error().toStdString();
    // A server no part downloader speaks is no mirror at all.
    WriteMirrorList({nginx.Url(""), DeadBase(nginx.Port()), "gopher://127.0.0.3/"});
    // Held pings: every mirror looks alike, so the load spreads the slots over all three.
    pinger = std::make_shared<TFakePinger>(std::map<QString, std::optional<int>>{{"127.0.0.1", 40}, {"127.0.0.2", 5}},
                                           false);
    // The mirror list's gopher entry is dropped, so three mirrors remain: this URL itself, the
    // list's nginx base and the dead base.
    NewRecord(nginx.Url("file.bin"));
    Start(4, true, true);
    ASSERT_EQ(downloader->Mirrors.Count(), 3) << "the download's own URL and both of the list";
    EXPECT_EQ(Slot(0).Mirror->Url.Url, nginx.Url("file.bin"));
    // Both mirrors carry the same URL, but slot 0 is bound to the list's entry, not to the
    // download's own entry at index 0.
    EXPECT_NE(Slot(0).Mirror, downloader->Mirrors.Get(0)) << "slot 0 starts on the list's entry of its URL";
    ASSERT_TRUE(WaitForEnd());

    EXPECT_EQ(events.downloadError, 0);
    EXPECT_EQ(events.allPartsDone, 1);
    TFileMirror* dead = MirrorOn(downloader->Mirrors, "127.0.0.2");
    ASSERT_NE(dead, nullptr);
    // Refused connections leave the dead mirror marked as one that could not be connected to,
    // while every slot still ends "Done" on the live server.
    EXPECT_EQ(dead->ErrorState, fmeCouldNotConnect);
    int failed = 0;
    for (int i = 0; i < downloader->Slots.NumberOfSlots(); ++i) {
        failed += Slot(i).Failed;
        EXPECT_EQ(Slot(i).StatusText, "Done");
    }
    // At least one slot was sent to the dead mirror, failed there and had its range finished
    // elsewhere.
    EXPECT_GE(failed, 1);
    EXPECT_TRUE(Combined() == content);

    // The answers sort the mirrors by their ping times.
    pinger->OpenGate();
    // Once the gate opens, the dead host's 5 ms sorts it ahead of the 40 ms loopback entries, and
    // it is reported only at index 0.
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.pingedMirrors.size() == 3; }));
    EXPECT_EQ(downloader->Mirrors.Get(0), dead);
    for (const auto& [mirror, index] : events.pingedMirrors)
        EXPECT_TRUE(mirror != dead || index == 0);
    EXPECT_EQ(downloader->Mirrors.Get(1)->PingTime, 40);
}

TEST_F(DownloaderTest, WhenEveryMirrorFailsTheDownloadFailsOnce)
{
    HttpTestServer server;
    ASSERT_TRUE(server.Listen());
    const QByteArray content = Pattern(1'000'000);
    // Range 0 gets its first 1,000 bytes and then a dropped connection; every other range gets a
    // 500, so the live mirror fails too.
    server.Handler = [&](const QByteArray& request) {
        if (RangeStart(request) != 0)
            return HttpTestAnswer::Status(500, "Broken");
        HttpTestAnswer answer = HttpTestAnswer::Partial(content, 0);
        answer.dropAfter = 1000;
        return answer;
    };
    WriteMirrorList({server.Url(""), DeadBase(server.Port())});
    // An empty map leaves every loopback host at the fake pinger's default answer, held behind the
    // closed gate.
    pinger = std::make_shared<TFakePinger>(std::map<QString, std::optional<int>>{}, false);
    ASSERT_TRUE(Run(server.Url("file.bin"), true));
    // Extra event-loop time would let a second error report show up, so the count below proves the
    // failure is reported once.
    RunEvents(300);
    EXPECT_EQ(events.downloadError, 1);
    EXPECT_EQ(events.allPartsDone, 0);
    EXPECT_EQ(record->StateCode, pdsError);
    EXPECT_FALSE(downloader->StatusText.isEmpty());
    EXPECT_EQ(record->Status(), downloader->StatusText);
    for (TFileMirror* mirror : downloader->Mirrors)
        EXPECT_NE(mirror->ErrorState, fmeNone) << mirror->Url.Url.toStdString();
    EXPECT_TRUE(downloader->Slots.AllIdle());
    // With every mirror carrying an error state, ChooseMirror has nothing left to offer.
    EXPECT_TRUE(downloader->ChooseMirror() == nullptr);

    // A restart tries the same mirrors again, and fails once more.
    downloader->RestartDownload();
    EXPECT_EQ(downloader->RestartCount, 1);
    EXPECT_EQ(record->StateCode, pdsContactingHost);
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.downloadError == 2; }));
    RunEvents(300);
    EXPECT_EQ(events.downloadError, 2);
    // The second round fails without data, and RestartCount stays at the single restart made by
    // hand.
    EXPECT_EQ(downloader->RestartCount, 1) << "no slot received anything";
}

// The target is built meanwhile: the range's end moves on, and what is settled follows.
TEST_F(FourRangesTest, ASlotRunsOnIntoTheNextRangeWhenThatHasNothingYet)
{
    // At 50,000 bytes a second range 0 needs about 0.2 s, the others about 0.1 s. Range 10,000
    // never gets a head, so slot 0 reaches its end with the next range still empty.
    ServeRanges(server, content, [](qint64 start, HttpTestAnswer& answer) {
        // Slot 0 comes to its end after the others, which all receive from the start.
        answer.bytesPerSecond = start == 0 ? 50'000 : 100'000;
        answer.stallBeforeHead = start == 10'000; // slot 1 never receives a byte
    });
    NewRecord(server.Url("file.bin"));
    Start();
    // Builder steps of 2,000 bytes make the builder write its ".built" journal while the ranges
    // still arrive.
    downloader->BuildStep = 2'000;
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(QFile::exists(record->TempFileName() + ".built"));

    EXPECT_EQ(events.allPartsDone, 1);
    // Slot 0 took over range 10,000: that slot was deleted, slot 0's end moved from 9,999 to
    // 19,999, and the remaining slots were renumbered, so Slot(1) now starts at 20,000.
    EXPECT_EQ(events.slotDelete, 1);
    EXPECT_EQ(downloader->Slots.NumberOfSlots(), 3);
    EXPECT_EQ(downloader->NumOfParts, 3);
    EXPECT_EQ(record->NumOfParts, 3);
    EXPECT_EQ(Slot(0).EndByte, 19'999);
    EXPECT_EQ(Slot(1).StartByte, 20'000);
    EXPECT_EQ(PartFiles(), (QStringList{"0", "20000", "30000"})) << "the taken range's part file is gone";
    // The transfer count equals the file size, so no byte of the taken-over range was counted
    // twice.
    EXPECT_EQ(downloader->TransferCount(), content.size());
    EXPECT_TRUE(Combined() == content);
}

// All parts arrived while the owner was still asking for the target: a step of the
// target builder may still run when the download is let run, which then waits for it.
TEST_F(FourRangesTest, StartingWhileTheTargetIsBuiltWaitsForTheStep)
{
    // The first range ends last, once the others have data (so it does not run on into them).
    ServeRanges(server, content, [](qint64 start, HttpTestAnswer& answer) {
        answer.bytesPerSecond = start == 0 ? 50'000 : 100'000;
    });
    // Without a target name the downloader cannot build yet; Start is told not to start, as an
    // owner would do while still asking for the target.
    NewRecord(server.Url("file.bin")).LocalFileName.clear();
    Start(4, true, false, false);
    downloader->BuildStep = 2'000;
    // Fires when no slot has a part downloader left, that is when every part is in. The target
    // name is set only once, because the check on LocalFileName stops later calls.
    downloader->OnSlotChange = [&](TDownloader* sender, TPartDownloadSlot*) {
        for (int i = 0; i < sender->Slots.NumberOfSlots(); ++i)
            if (sender->Slots.GetSlot(i)->PartDownloader)
                return;
        if (!record->LocalFileName.isEmpty())
            return;
        record->LocalFileName = Path("out.bin");
        sender->StartDownload();
    };
    ASSERT_TRUE(WaitForEnd());
    ASSERT_FALSE(record->LocalFileName.isEmpty());
    // All four slots remain: range 0 ends last, after the others already had data, so it never
    // runs into their ranges.
    EXPECT_EQ(downloader->Slots.NumberOfSlots(), 4);
    EXPECT_EQ(events.downloadError, 0) << record->Status().toStdString();
    EXPECT_EQ(events.allPartsDone, 1);
    EXPECT_TRUE(Combined() == content);
}

// What the ranges count goes into the target while they still arrive, the part files
// keeping their sizes; a downloader made afresh in the middle (after a pause) trusts the
// journal and goes on, and the combiner is left with little.
TEST_F(FourRangesTest, TheTargetIsBuiltWhileTheRangesArrive)
{
    ServeRanges(server, content, [](qint64 start, HttpTestAnswer& answer) {
        // The last range, at 10,000 bytes a second, takes about a second, so more than 20,000
        // bytes get built while slot 3 is still downloading.
        answer.bytesPerSecond = start < 30'000 ? 50'000 : 10'000;
    });
    for (bool pause : {false, true}) {
        SCOPED_TRACE(pause ? "paused midway" : "through");
        NewRecord(server.Url("file.bin"));
        Start();
        downloader->BuildStep = 2'000;
        const QString journal = record->TempFileName() + ".built";
        const auto builtBytes = [&] {
            TExtents extents;
            // An unreadable or missing journal counts as nothing built.
            return ParseJournal(ReadWholeFile(journal).toStdString(), content.size(), extents) ? CoveredBytes(extents) : 0;
        };
        ASSERT_TRUE(ProcessEventsUntil([&] { return builtBytes() > 20'000; }));
        EXPECT_EQ(Slot(3).StatusText, "Downloading");
        const QByteArray built = ReadWholeFile(record->TempFileName() + ".0");
        TExtents extents;
        ASSERT_TRUE(ParseJournal(ReadWholeFile(journal).toStdString(), content.size(), extents));
        // Every extent the journal names must already hold the right bytes in ".0", where the
        // target is built.
        for (const TExtent& extent : extents)
            EXPECT_TRUE(built.mid(extent.Start, extent.End - extent.Start) == content.mid(extent.Start, extent.End - extent.Start));
        // Building copies bytes out of the part files without shrinking them, so each stays at
        // least as large as its slot's transfer count.
        for (int i = 0; i < 4; ++i)
            EXPECT_GE(PartFileSize(Slot(i).PartFileName), Slot(i).TransferCount()) << "part " << i << " keeps its size";

        if (pause) {
            downloader->Pause();
            ASSERT_TRUE(ProcessEventsUntil([&] { return downloader->Slots.AllPaused(); }));
            // Start makes a new downloader on the same record, which picks up the journal of the
            // paused one instead of building again from zero.
            Start();
            ASSERT_EQ(downloader->Slots.NumberOfSlots(), 4);
            EXPECT_GE(builtBytes(), 20'000) << "the journal is trusted";
        }
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(events.allPartsDone, 1);
        EXPECT_EQ(events.downloadError, 0);
        if (!pause) {
            EXPECT_GE(builtBytes(), 30'000) << "what arrived before the last range ended was built";
        }
        EXPECT_TRUE(Combined() == content);
        // Freeing the downloader and the record lets the second round start from a new record.
        Finish();
    }
}

TEST_F(FourRangesTest, AbortDeletesEveryPartFile)
{
    // The first three ranges take about a second each, while range 30,000 comes at full speed and
    // is done first.
    ServeRanges(server, content, [](qint64 start, HttpTestAnswer& answer) {
        if (start != 30'000)
            answer.bytesPerSecond = 10'000; // the last range is done, the others are running
    });
    NewRecord(server.Url("file.bin"));
    Start();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return downloader->Slots.NumberOfSlots() == 4 && Slot(3).StatusText == "Done" && Slot(0).TransferCount() > 0;
    }));
    ASSERT_EQ(PartFiles().size(), 4);
    downloader->Abort();
    EXPECT_TRUE(downloader->Aborted);
    EXPECT_EQ(events.abort, 1);
    // The part files may go some time after Abort returns, so the check waits for them.
    EXPECT_TRUE(ProcessEventsUntil([&] { return PartFiles().isEmpty(); })) << PartFiles().join(' ').toStdString();
    // Abort deletes the parts only; the record's ".dat" file stays for its owner to remove.
    EXPECT_TRUE(QFile::exists(record->DatFileName())) << "the record is its owner's to delete";
    EXPECT_EQ(events.allPartsDone, 0);
}

TEST_F(FourRangesTest, AStalledConnectionTimesOutAndItsRangeIsTakenOverLater)
{
    Write(Setting::TimeOutTime, 5000);
    Write(Setting::MirrorTimeOutTime, 2000);
    TestClock::Set(45000.5, 1000);
    bool stalled = false;
    // Only the first request for 20,000 stalls after 1,000 bytes. A later request starting at
    // 21,000 is no multiple of 10,000, so it is served at full speed.
    ServeRanges(server, content, [&](qint64 start, HttpTestAnswer& answer) {
        if (start == 20'000 && !std::exchange(stalled, true))
            answer.stallAfter = 1000;
        else if (start % 10'000 == 0)
            answer.bytesPerSecond = 20'000;
    });
    NewRecord(server.Url("file.bin"));
    Start();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return downloader->Slots.NumberOfSlots() == 4 && Slot(2).TransferCount() == 1000
            && Slot(1).StatusText == "Downloading" && Slot(3).StatusText == "Downloading";
    }));
    // Moving the clock 5,001 ms puts every slot just past the 5,000 ms limit.
    TestClock::Advance(5001);
    // The others receive meanwhile, so only the stalled one is past its limit.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        for (int i : {0, 1, 3})
            if (Slot(i).PartDownloader->LastActivity != GetTickCount())
                return false;
        return true;
    }));
    downloader->CheckSlotsForTimeOut(GetTickCount());
    EXPECT_EQ(Slot(2).PartDownloader->ErrorText, "Timeout");
    ASSERT_TRUE(ProcessEventsUntil([&] { return Slot(2).StatusText == "Timeout"; }));
    EXPECT_TRUE(Slot(2).Failed);
    // A timeout marks the mirror as one that lost its connection, not as one that could not be
    // reached.
    EXPECT_EQ(downloader->Mirrors.Get(0)->ErrorState, fmeLostConnection);

    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(events.allPartsDone, 1);
    EXPECT_EQ(events.downloadError, 0);
    EXPECT_EQ(downloader->Slots.NumberOfSlots(), 4);
    const std::vector<qint64> asked = RangeStarts(server.Requests());
    // 21,000 is 20,000 plus the 1,000 bytes that arrived before the stall.
    EXPECT_NE(std::find(asked.begin(), asked.end(), 21'000), asked.end()) << "taken over after its 1000 bytes";
    EXPECT_TRUE(Combined() == content);
    ASSERT_FALSE(events.serverSpeeds.empty()) << "finished slots report their speed";
    EXPECT_EQ(events.serverSpeeds.front().first, "127.0.0.1");
    EXPECT_GT(events.serverSpeeds.front().second, 0);
}

TEST_F(DownloaderTest, TimeOutLimitsDependOnTheStateAndTheNumberOfSlots)
{
    // Port 1 is never contacted, since the downloader is created without starting.
    const QString nowhere = "http://127.0.0.1:1/file.bin";
    // The cases show a 30,000 ms limit for a single slot, and for several slots once downloading.
    // Several slots still connecting or waiting for file info get 10,000 ms. Auth and paused never
    // time out. Differences wrap at 2^32: 0x0001'0000 minus 0xFFFF'F000 is 69,632 ms, while 0x1000
    // minus it is 8,192 ms.
    struct Case {
        int slotCount;
        TPartDownloaderState state;
        uint32_t lastActivity, now;
        bool timesOut;
    } cases[] = {
        {1, pdsContactingHost, 1000, 31'000, false},
        {1, pdsContactingHost, 1000, 31'001, true},
        {1, pdsDownloading, 1000, 31'001, true},
        {4, pdsContactingHost, 1000, 11'000, false},
        {4, pdsContactingHost, 1000, 11'001, true},
        {4, pdsGettingFileInfo, 1000, 11'001, true}, // connected, but the server says nothing
        {4, pdsDownloading, 1000, 11'001, false},
        {4, pdsDownloading, 1000, 31'001, true},
        {1, pdsAuthRequired, 1000, 900'000, false},
        {1, pdsPaused, 1000, 900'000, false},
        {1, pdsDownloading, 0xFFFF'F000u, 0x0001'0000u, true}, // across the tick count's wrap
        {1, pdsDownloading, 0xFFFF'F000u, 0x0000'1000u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slotCount << " slots, state " << int(c.state) << ", now " << c.now);
        if (c.slotCount == 1)
            NewRecord(nowhere);
        else
            StoredRecord(nowhere, 40'000, {{0, {}}, {10'000, {}}, {20'000, {}}, {30'000, {}}});
        Start(4, true, false, false);
        ASSERT_EQ(downloader->Slots.NumberOfSlots(), c.slotCount);
        for (int i = 0; i < c.slotCount; ++i)
            Slot(i).PartDownloader->LastActivity = c.now;
        TPartDownloader& part = *Slot(0).PartDownloader;
        part.State = c.state;
        part.LastActivity = c.lastActivity;
        downloader->CheckSlotsForTimeOut(c.now);
        EXPECT_EQ(part.State == pdsError, c.timesOut);
        if (c.timesOut) {
            EXPECT_EQ(part.ErrorState, fmeLostConnection);
            EXPECT_EQ(part.ErrorText, "Timeout");
        }
        for (int i = 1; i < c.slotCount; ++i)
            EXPECT_NE(Slot(i).PartDownloader->State, pdsError);
        Finish();
    }
}

TEST_F(DownloaderTest, ChooseMirrorTakesTheFirstMirrorNoWorseThanTheNext)
{
    // The cost appears to be ping times (users plus one), with 0 ms taken as 1. The scan stops at
    // the first mirror no dearer than the next one: in the third case 20 ≤ 20 picks mirror 0
    // although mirror 2 costs 5. Failed mirrors are skipped.
    struct Case {
        std::vector<int> pings;
        std::vector<int> users; // slots using each mirror
        std::vector<bool> failed;
        int chosen; // -1: none
    } cases[] = {
        {{10, 30, 20}, {2, 0, 0}, {false, false, false}, 0}, // costs 30, 30, 20: a tie keeps the first
        {{10, 30, 20}, {3, 0, 0}, {false, false, false}, 2}, // 40, 30, 20
        {{10, 20, 5}, {1, 0, 0}, {false, false, false}, 0},  // 20, 20, 5: the first local minimum
        {{0, 0}, {1, 0}, {false, false}, 1},                   // pings of 0 ms count as 1: 2, 1
        {{10, 20}, {0, 0}, {true, false}, 1},
        {{10, 20}, {0, 0}, {true, true}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case with chosen " << c.chosen);
        NewRecord("http://127.0.0.1:1/file.bin");
        Start(4, true, false, false);
        TDownloader& d = *downloader;
        // The download's own URL is mirror 0; marking it failed keeps it out of the comparison.
        d.Mirrors.Get(0)->ErrorState = fmeCouldNotConnect; // the download's own URL takes no part
        std::vector<TFileMirror*> mirrors;
        for (size_t i = 0; i < c.pings.size(); ++i) {
            mirrors.push_back(new TFileMirror(QStringLiteral("http://10.0.0.%1/file.bin").arg(i + 1)));
            d.Mirrors.Add(mirrors.back());
            mirrors.back()->PingTime = c.pings[i];
            mirrors.back()->ErrorState = c.failed[i] ? fmeLostConnection : fmeNone;
            for (int k = 0; k < c.users[i]; ++k)
                d.Slots.NewSlot()->SetMirror(mirrors.back());
        }
        EXPECT_EQ(d.ChooseMirror(), c.chosen < 0 ? nullptr : mirrors[size_t(c.chosen)]);
        Finish();
    }
}

TEST_F(DownloaderTest, NothingReachesADownloaderDestroyedMidway)
{
    HttpTestServer server;
    ASSERT_TRUE(server.Listen());
    const QByteArray content = Pattern(1'000'000);
    ServeRanges(server, content, [](qint64, HttpTestAnswer& answer) { answer.bytesPerSecond = 200'000; });
    // The 3 ms answer is held at the gate, so the ping is still under way when the downloader
    // goes.
    pinger = std::make_shared<TFakePinger>(std::map<QString, std::optional<int>>{{"127.0.0.1", 3}}, false);
    NewRecord(server.Url("file.bin"));
    Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return downloader->Slots.NumberOfSlots() == 4 && downloader->TransferCount() > 50'000; }));
    ASSERT_TRUE(pinger->WaitUntilStarted(1));
    const DownloadEvents before = events;
    // Resetting destroys the downloader while its transfers, its pending ping and its update timer
    // are live.
    downloader.reset(); // while pings, transfers and the update timer are under way
    // The ping answers that now arrive must reach no destroyed downloader: the event counts stay
    // as they were.
    pinger->OpenGate();
    RunEvents(300);
    EXPECT_EQ(events.pingedMirrors.size(), before.pingedMirrors.size());
    EXPECT_EQ(events.allPartsDone, 0);
    EXPECT_EQ(events.downloadError, 0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return server.OpenConnections() == 0; })) << "its connections are closed";
}

TEST_F(DownloaderTest, ASlotAskingForCredentialsWaitsInTheStore)
{
    HttpTestServer server;
    ASSERT_TRUE(server.Listen());
    const QByteArray content = Pattern(20'000);
    // The queued 401 answers the first request; after it, the handler answers 401 to every request
    // without these credentials.
    server.Enqueue(HttpTestAnswer::Status(401, "Unauthorized", "WWW-Authenticate: Basic realm=\"files\"\r\n"));
    server.Handler = [&](const QByteArray& request) {
        if (!request.contains("Authorization: Basic dTpw")) // u:p
            return HttpTestAnswer::Status(401, "Unauthorized", "WWW-Authenticate: Basic realm=\"files\"\r\n");
        // A request without a Range line gets the file from byte 0.
        return HttpTestAnswer::Partial(content, qMax<qint64>(RangeStart(request), 0));
    };
    NewRecord(server.Url("file.bin"));
    Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.authenticationRequired == 1; }));
    TPartDownloadSlot& slot = Slot(0);
    EXPECT_EQ(slot.Realm, "files");
    // The slot waits in the site manager's queue for this URL and realm until someone answers it.
    EXPECT_EQ(SiteManager().NextWaitingSlot(TUrl(server.Url("file.bin")), "files"), &slot);

    // What the download system does once the user has answered.
    SiteManager().SetUserPass(TUrl(server.Url("file.bin")), "files", "u", "p");
    // With the credentials stored and the slot marked authenticated, restarting the slot sends the
    // Authorization line.
    slot.Authenticated = true;
    slot.Start();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(events.allPartsDone, 1);
    EXPECT_TRUE(Combined() == content);
}
