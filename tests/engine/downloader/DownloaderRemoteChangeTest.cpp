// Whole downloads whose remote file changes: replaced between two runs, tagged
// differently by two mirrors, or changing with every answer.
#include "engine/BuildJournal.h"
#include "engine/CombineParts.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/engine/FtpTestHelpers.h"
#include "tests/engine/downloader/DownloadHarness.h"
#include "tests/support/EventLoop.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/NginxFixture.h"
#include "tests/support/ValidatorPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <utility>

namespace {
bool WriteServedFile(const QString& path, const QByteArray& content, const QDateTime& modified)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && file.setFileTime(modified, QFileDevice::FileModificationTime);
}

class RemoteChangeTest : public DownloaderTest {
protected:
    // Keeps every status the record shows when the downloader reports a slot.
    void WatchStatuses()
    {
        downloader->OnSlotChange = [this, previous = downloader->OnSlotChange](TDownloader* d, TPartDownloadSlot* s) {
            if (statuses.isEmpty() || statuses.last() != record->Status())
                statuses.append(record->Status());
            if (previous)
                previous(d, s);
        };
    }

    bool NoPartRunning() const
    {
        for (int i = 0; i < downloader->Slots.NumberOfSlots(); ++i) {
            if (downloader->Slots.GetSlot(i)->PartDownloader)
                return false;
        }
        return true;
    }

    // Two servers answering ranges of content, each with its own ETag (and the other
    // header lines given), both in the mirror list; the pings are held, so the load alone
    // spreads the slots, and the last one goes to the second server.
    bool ServeTwoTaggedMirrors(HttpTestServer& one, HttpTestServer& two, const QByteArray& content,
                               const std::pair<QByteArray, QByteArray>& etags, qint64 bytesPerSecond,
                               const QByteArray& moreHead = {})
    {
        Write(Setting::SmallestSplitSize, 1);
        if (!one.Listen() || !two.Listen())
            return false;
        for (auto [server, etag] : {std::pair{&one, etags.first}, std::pair{&two, etags.second}})
            ServeRanges(*server, content, [etag, bytesPerSecond, moreHead](qint64, HttpTestAnswer& answer) {
                answer.head += "ETag: " + etag + "\r\n" + moreHead;
                answer.bytesPerSecond = bytesPerSecond;
            });
        WriteMirrorList({one.Url(""), two.Url("")});
        pinger = std::make_shared<TFakePinger>(std::map<QString, std::optional<int>>{{"127.0.0.1", 10}}, false);
        return true;
    }

    QStringList statuses;
};
}

// The second run finds the part files of the first; nginx tags the file by its time and
// size, so a file of the same size written later only differs in its validators.
TEST_F(RemoteChangeTest, AFileReplacedBetweenTwoRunsIsFetchedAgainFromScratch)
{
    const QByteArray original = Pattern(1'000'000, 1);
    const QByteArray replacement = Pattern(1'000'000, 2);
    const QDateTime modified = QDateTime::currentDateTimeUtc().addDays(-2);
    const QString served = Path("www/file.bin");
    ASSERT_TRUE(QDir().mkpath(Path("www")));
    ASSERT_TRUE(WriteServedFile(served, original, modified));
    NginxFixture nginx;
    ASSERT_TRUE(nginx.Start(Path("www"), {.limitRate = 200'000})) << nginx.Error().toStdString();

    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "unchanged");
        NewRecord(nginx.Url("file.bin"));
        Start();
        ASSERT_TRUE(ProcessEventsUntil([&] {
            if (downloader->Slots.NumberOfSlots() != 4)
                return false;
            for (int i = 0; i < 4; ++i) {
                if (Slot(i).TransferCount() < 10'000)
                    return false;
            }
            return true;
        }));
        downloader->Pause();
        ASSERT_TRUE(ProcessEventsUntil([&] { return downloader->Slots.AllPaused(); }));
        const QString temp = record->TempFileName();
        Finish();
        if (replace) {
            ASSERT_TRUE(WriteServedFile(served, replacement, modified.addSecs(3600)));
        }

        record = std::make_unique<TLocalDownloadinfo>(nullptr, temp);
        record->LocalFileName = Path("out.bin");
        ASSERT_EQ(record->RemoteValidators.size(), 1);
        const THostValidators stored = record->RemoteValidators[0];
        EXPECT_EQ(stored.Host, QStringLiteral("127.0.0.1:%1").arg(nginx.Port()));
        EXPECT_FALSE(stored.Validators.ETag.isEmpty());
        EXPECT_FALSE(stored.Validators.LastModified.isEmpty());
        Start();
        WatchStatuses();
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(events.allPartsDone, 1);
        EXPECT_EQ(events.downloadError, 0);
        EXPECT_EQ(downloader->RemoteChanges, replace ? 1 : 0);
        EXPECT_EQ(statuses.contains(StatusTexts().ChangedStartingAgain), replace) << statuses.join(", ").toStdString();
        ASSERT_EQ(record->RemoteValidators.size(), 1);
        EXPECT_EQ(record->RemoteValidators[0] == stored, !replace);
        EXPECT_EQ(TLocalDownloadinfo(nullptr, temp).RemoteValidators, record->RemoteValidators) << "saved";
        EXPECT_TRUE(Combined() == (replace ? replacement : original));
        Finish();
    }
}

TEST_F(RemoteChangeTest, MirrorsThatTagTheFileDifferentlyDoNotStartItAgain)
{
    const QByteArray content = Pattern(400'000);
    HttpTestServer one, two;
    // 200,000 bytes a second: slot 0 must not run through the other ranges.
    ASSERT_TRUE(ServeTwoTaggedMirrors(one, two, content, {"\"one\"", "W/\"two\""}, 200'000,
                                      "Last-Modified: Tue, 15 Nov 1994 12:45:26 GMT\r\n"));

    ASSERT_TRUE(Run(one.Url("file.bin"), true));
    EXPECT_EQ(events.allPartsDone, 1);
    EXPECT_EQ(downloader->RemoteChanges, 0);
    const QString date = QStringLiteral("Tue, 15 Nov 1994 12:45:26 GMT");
    THostValidatorList expected = {
        {QStringLiteral("127.0.0.1:%1").arg(one.Port()), {"\"one\"", date, {}}},
        {QStringLiteral("127.0.0.1:%1").arg(two.Port()), {"W/\"two\"", date, {}}},
    };
    // Answers without a Date are dated when they arrive.
    for (qsizetype i = 0; i < expected.size() && i < record->RemoteValidators.size(); ++i) {
        EXPECT_TRUE(ParseHttpDate(record->RemoteValidators[i].Validators.Date).isValid());
        expected[i].Validators.Date = record->RemoteValidators[i].Validators.Date;
    }
    EXPECT_EQ(record->RemoteValidators, expected);
    EXPECT_TRUE(Combined() == content);
}

// A crash must never find part bytes of a version the record does not name: each server's
// validators are in the record file before the first byte of its answer's body is taken.
TEST_F(RemoteChangeTest, EachServersValidatorsAreOnDiskBeforeItsBody)
{
    const QByteArray content = Pattern(400'000);
    HttpTestServer one, two;
    ASSERT_TRUE(ServeTwoTaggedMirrors(one, two, content, {"\"one\"", "\"two\""}, 50'000));
    NewRecord(one.Url("file.bin"));
    Start(4, true, true);

    const auto etagsOnDisk = [&] {
        QStringList etags;
        for (const THostValidators& stored : TLocalDownloadinfo(nullptr, record->TempFileName()).RemoteValidators)
            etags.append(stored.Validators.ETag);
        etags.sort();
        return etags;
    };
    ASSERT_TRUE(ProcessEventsUntil([&] { return Slot(0).TransferCount() > 0; }));
    EXPECT_TRUE(etagsOnDisk().contains("\"one\"")) << etagsOnDisk().join(", ").toStdString();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        for (int i = 0; i < downloader->Slots.NumberOfSlots(); ++i)
            if (Slot(i).Mirror && Slot(i).Mirror->Url.Port == two.Port() && Slot(i).TransferCount() > 0)
                return true;
        return false;
    }));
    EXPECT_EQ(etagsOnDisk(), (QStringList{"\"one\"", "\"two\""}));
    Finish();
}

// Servers that say each answer is another version while the bytes stay the same: the
// download neither starts again nor fails.
TEST_F(RemoteChangeTest, ValidatorsThatCannotBeTrustedDoNotStartTheDownloadAgain)
{
    Write(Setting::SmallestSplitSize, 1);
    const QByteArray content = Pattern(400'000);
    HttpTestServer server;
    ASSERT_TRUE(server.Listen());
    struct Case {
        const char* name;
        std::function<QByteArray(int answer)> headers;
    } cases[] = {
        {"Last-Modified stamped with the answer's time",
         [](int) {
             const QByteArray now = HttpDateText(QDateTime::currentDateTimeUtc()).toLatin1();
             return "Date: " + now + "\r\nLast-Modified: " + now + "\r\n";
         }},
        {"weak ETags that differ", [](int answer) { return "ETag: W/\"v" + QByteArray::number(answer) + "\"\r\n"; }},
        {"strong ETags of several backends under one Last-Modified",
         [](int answer) {
             return "ETag: \"backend" + QByteArray::number(answer % 3) + "\"\r\n"
                    "Last-Modified: Tue, 15 Nov 1994 12:45:26 GMT\r\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int answers = 0;
        ServeRanges(server, content, [&](qint64, HttpTestAnswer& answer) {
            answer.head += c.headers(++answers);
            answer.bytesPerSecond = 400'000;
        });
        ASSERT_TRUE(Run(server.Url("file.bin")));
        EXPECT_EQ(events.allPartsDone, 1);
        EXPECT_EQ(events.downloadError, 0);
        EXPECT_EQ(downloader->RemoteChanges, 0);
        EXPECT_FALSE(record->ResumeOff);
        EXPECT_GE(answers, 4) << "split into ranges";
        EXPECT_TRUE(Combined() == content);
        Finish();
    }
}

// A file that is another version at every answer: after the second change it comes as
// one stream from byte 0, without resume from then on, also in later runs.
TEST_F(RemoteChangeTest, AFileThatChangesWithEveryAnswerComesInOnePieceWithoutResume)
{
    Write(Setting::SmallestSplitSize, 1);
    const QByteArray content = Pattern(400'000);
    HttpTestServer server;
    ASSERT_TRUE(server.Listen());
    int version = 0;
    qint64 dropAfter = -1;
    ServeRanges(server, content, [&](qint64, HttpTestAnswer& answer) {
        answer.head += "ETag: \"v" + QByteArray::number(++version) + "\"\r\n";
        answer.bytesPerSecond = 400'000;
        answer.dropAfter = std::exchange(dropAfter, -1);
    });
    NewRecord(server.Url("file.bin"));
    Start();
    WatchStatuses();
    ASSERT_TRUE(WaitForEnd());

    EXPECT_EQ(events.downloadError, 0) << record->Status().toStdString();
    EXPECT_EQ(events.allPartsDone, 1);
    EXPECT_EQ(downloader->RemoteChanges, 2);
    EXPECT_TRUE(statuses.contains(StatusTexts().ChangedStartingAgain)) << statuses.join(", ").toStdString();
    EXPECT_TRUE(statuses.contains(StatusTexts().StartingOverWithoutResume)) << statuses.join(", ").toStdString();
    EXPECT_EQ(downloader->Slots.NumberOfSlots(), 1);
    EXPECT_EQ(RangeStart(server.Requests().back()), 0);
    EXPECT_TRUE(record->ResumeOff);
    EXPECT_TRUE(Combined() == content);
    const QString temp = record->TempFileName();
    Finish();

    // A later run with part of the file: again from byte 0, in one piece; a broken
    // stream (the owner's retry restarts it) too.
    ASSERT_TRUE(TCombineParts::WaitForThreads(5000)); // the join's worker is done with ".0"
    record = std::make_unique<TLocalDownloadinfo>(nullptr, temp);
    ASSERT_TRUE(record->ResumeOff) << "the record keeps it";
    record->LocalFileName = Path("out.bin");
    ASSERT_TRUE(WriteWholeFile(temp + ".0", content.left(100'000)));
    const qsizetype asked = server.Requests().size();
    dropAfter = 50'000;
    Start();
    downloader->OnDownloadError = [](TDownloader* d) { d->RestartDownload(); };
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.allPartsDone > 0; }, 30'000));
    EXPECT_EQ(RangeStarts(server.Requests(), asked), (std::vector<qint64>{0, 0}));
    EXPECT_EQ(downloader->Slots.NumberOfSlots(), 1);
    EXPECT_TRUE(Combined() == content);
    Finish();

    // Complete parts whose join did not finish are joined, not fetched again.
    record = std::make_unique<TLocalDownloadinfo>(nullptr, temp);
    record->LocalFileName = Path("again.bin");
    record->FileSize = content.size(); // as its owner saved it when the parts were done
    ASSERT_TRUE(TCombineParts::WaitForThreads(5000));
    ASSERT_TRUE(WriteWholeFile(temp + ".0", content));
    const qsizetype before = server.Requests().size();
    Start();
    EXPECT_EQ(events.allPartsDone, 1);
    EXPECT_EQ(server.Requests().size(), before);
    EXPECT_TRUE(Combined() == content);
}

// The old version's ranges were going into ".0" when the change showed: ".0", with what
// was built into it, and the journal go before a byte of the new version is written.
TEST_F(RemoteChangeTest, AChangeWhileTheTargetIsBuiltDropsItBeforeTheNewVersionArrives)
{
    Write(Setting::SmallestSplitSize, 1);
    const QByteArray original = Pattern(40'000, 1);
    const QByteArray replacement = Pattern(40'000, 2);
    HttpTestServer server;
    ASSERT_TRUE(server.Listen());
    bool replaced = false;
    server.Handler = [&](const QByteArray& request) {
        const qint64 start = qMax<qint64>(RangeStart(request), 0);
        HttpTestAnswer answer = HttpTestAnswer::Partial(replaced ? replacement : original, start);
        answer.head += replaced ? "ETag: \"two\"\r\n" : "ETag: \"one\"\r\n";
        answer.bytesPerSecond = start < 30'000 ? 50'000 : 10'000;
        if (!replaced && start == 30'000)
            answer.dropAfter = 6'000;
        return answer;
    };
    NewRecord(server.Url("file.bin"));
    Start();
    downloader->BuildStep = 2'000;
    const QString journal = record->TempFileName() + ".built", zero = record->TempFileName() + ".0";
    ASSERT_TRUE(ProcessEventsUntil([&] { return QFile::exists(journal); }));
    replaced = true;
    downloader->OnDownloadError = [](TDownloader* d) { d->RestartDownload(); }; // as the owner's retry does
    std::optional<bool> builtAtChange;
    const auto reported = downloader->OnSlotChange;
    downloader->OnSlotChange = [&, reported](TDownloader* d, TPartDownloadSlot* slot) {
        if (d->RemoteChanges == 1 && !builtAtChange)
            builtAtChange = QFile::exists(journal) || PartFileSize(zero) > 0;
        reported(d, slot);
    };

    ASSERT_TRUE(ProcessEventsUntil([&] { return events.allPartsDone > 0; }, 30'000));
    EXPECT_EQ(downloader->RemoteChanges, 1);
    ASSERT_TRUE(builtAtChange.has_value());
    EXPECT_FALSE(*builtAtChange) << "the old version's built file went with its parts";
    EXPECT_EQ(events.allPartsDone, 1);
    EXPECT_TRUE(Combined() == replacement);
}
