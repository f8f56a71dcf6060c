/*
 * Tests the download record: creating it, saving it as a CRLF INI-style .dat file with owner-only
 * permissions, and loading it back with defaults wherever a stored value is unusable. They also
 * cover how stored statuses map to resumable state codes, locale-aware dates, category lookup,
 * part-file cleanup and crash-safe rewrites. Each fixture test runs in a temporary home with the C
 * locale and the test clock frozen at Frozen(), so a date equal to Frozen() means it fell back to
 * "now". Crash safety is checked by killing a separate rewriter process at random moments. The
 * sync tests move TestClock forward and flush pending saves with SettleAll and the shared
 * GroupSync passes.
 */
#include "records/LocalDownloadinfo.h"

#include "platform/ini/AtomicFile.h"
#include "platform/ini/GroupSync.h"

#include "platform/base/DateTime.h"
#include "records/CategoryList.h"
#include "records/QtDateTime.h"
#include "records/RecordDates.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TempHome.h"
#include "ui/translation/Translator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {
using Field = QString TStatusTexts::*;

// A function, not a constant: the calendar's own constants may not be made yet while
// this file's constants are.
TDateTime Frozen()
{
    // Tests compare Created and LastActivity with this value to tell a date read from the file
    // from one that defaulted to the clock.
    return EncodeDateTime({2026, 12, 10, 9, 30, 15});
}

// Only the permission bits are returned, and 0 when stat fails, so a missing file never passes a
// check against 0600.
unsigned ModeOf(const QString& path)
{
    // Zero-initialised so no field holds garbage if stat fails.
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 0777 : 0;
}

// Gives every test a fresh temporary home, the C locale as default and a frozen test clock.
class RecordTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // With the C locale, saved dates have a fixed text form such as "9 Dec 2026 23:05:07",
        // which the byte-exact file comparison relies on.
        QLocale::setDefault(QLocale::c());
        TestClock::Set(Frozen());
    }
    void TearDown() override
    {
        // Restores the C locale so a default changed during a test does not leak into the next
        // one.
        QLocale::setDefault(QLocale::c());
        TempHomeTest::TearDown();
    }
    // An eight-character base name inside the temporary home, the same length the first test
    // expects for fresh names. DatFile and Load derive from it, so every load in a test reads the
    // same file.
    QString Base() const { return Path("3KQ0GA7B"); }
    QString DatFile() const { return Base() + ".dat"; }
    // Builds a record with no URL from the base path. It reads DatFile() if that file exists;
    // otherwise the fields keep their defaults.
    std::unique_ptr<TLocalDownloadinfo> Load() { return std::make_unique<TLocalDownloadinfo>(nullptr, Base()); }
};

// Switches StatusTexts() to the German translation so the tests can see which text is stored in
// the file.
class GermanRecordTest : public RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        // Stops the test here when the translation is missing; otherwise the German checks below
        // would test English text.
        ASSERT_TRUE(CreateTranslator(QStringLiteral(CORVANE_BIN_DIR "/Translations")).LoadLanguage("Deutsch.cvt"));
        LoadStatusTexts();
    }
    void TearDown() override
    {
        // The translator is destroyed before the texts are reloaded, so later tests get the
        // untranslated texts back.
        DestroyTranslator();
        LoadStatusTexts();
        RecordTest::TearDown();
    }
};
}

TEST_F(RecordTest, ANewDownloadGetsAFreshNameAndDefaults)
{
    TLocalDownloadinfo record(std::make_unique<TUrl>("http://example.org/a.zip"));
    const QFileInfo name(record.TempFileName());
    // A new record takes a fresh name inside the configured partial-downloads directory.
    EXPECT_EQ(name.absolutePath(), QDir(Read(Setting::PartialDownloadsDirectory)).absolutePath());
    EXPECT_EQ(name.fileName().size(), 8);
    EXPECT_EQ(record.URL->Url, "http://example.org/a.zip");
    // -1 parts and size 0 are the defaults for "not known yet"; both dates come from the frozen
    // clock.
    EXPECT_EQ(record.NumOfParts, -1);
    EXPECT_EQ(record.FileSize, 0);
    EXPECT_EQ(record.Created, Frozen());
    EXPECT_EQ(record.LastActivity, Frozen());
    EXPECT_EQ(record.Category, nullptr);
    EXPECT_EQ(record.RetryTimer, nullptr);
    EXPECT_FALSE(QFile::exists(record.DatFileName())) << "nothing is written before the first save";
}

TEST_F(RecordTest, ARecordWithOnlyAUrlLineLoadsWithDefaults)
{
    ASSERT_TRUE(WriteWholeFile(DatFile(), "[Options]\r\nURL=ftp://example.org/pub/x.iso\r\n"));
    auto record = Load();
    ASSERT_NE(record->URL, nullptr);
    EXPECT_EQ(record->URL->Host, "example.org");
    EXPECT_EQ(record->NumOfParts, -1);
    EXPECT_EQ(record->FileSize, 0);
    // With no Status key the status is empty and the state code is pdsError, not a resumable
    // state.
    EXPECT_EQ(record->Status(), "");
    EXPECT_EQ(record->StateCode, pdsError);
    EXPECT_EQ(record->LastActivity, Frozen());
    EXPECT_EQ(record->Created, Frozen());
    EXPECT_EQ(record->LocalFileName, "");
    EXPECT_EQ(record->Description, "");
}

TEST_F(RecordTest, SavingWritesEveryKeyInOrderOwnerOnly)
{
    auto record = Load();
    record->URL = std::make_unique<TUrl>("http://user:pw@example.org/big.iso");
    record->LocalFileName = "/home/u/Downloads/big.iso";
    record->SetStatus(StatusTexts().Paused);
    record->FileSize = 6'000'000'000LL;
    record->NumOfParts = 4;
    record->LastActivity = EncodeDateTime({2026, 12, 9, 23, 5, 7});
    // The explicit length of 12 keeps the embedded NUL and the "!" after it; without it the string
    // would end at the NUL.
    record->Description = QString::fromLatin1("two\r\nlines\0!", 12);
    ASSERT_TRUE(record->SaveToDatFile());
    // Keys come in a fixed order and the Category key is written empty when there is none. CR, LF
    // and NUL in the description each become one space, so "two\r\nlines\0!" is stored as "two
    // lines !".
    EXPECT_EQ(ReadWholeFile(DatFile()), "[Options]\r\n"
                                        "URL=http://user:pw@example.org/big.iso\r\n"
                                        "LocalFileName=/home/u/Downloads/big.iso\r\n"
                                        "Status=Paused\r\n"
                                        "FileSize=6000000000\r\n"
                                        "NumOfParts=4\r\n"
                                        "Category=\r\n"
                                        "LastActivity=9 Dec 2026 23:05:07\r\n"
                                        "Created=10 Dec 2026 09:30:15\r\n"
                                        "Description=two  lines !\r\n");
    EXPECT_EQ(ModeOf(DatFile()), 0600u);

    auto loaded = Load();
    // A size above the 32-bit range, 6000000000, must survive the round trip.
    EXPECT_EQ(loaded->FileSize, 6'000'000'000LL);
    EXPECT_EQ(loaded->NumOfParts, 4);
    EXPECT_EQ(loaded->LastActivity, EncodeDateTime({2026, 12, 9, 23, 5, 7}));
    // Created was never set by hand, so it carries the clock time taken when the first record was
    // made.
    EXPECT_EQ(loaded->Created, Frozen());
    EXPECT_EQ(loaded->Status(), "Paused");
    EXPECT_EQ(loaded->StateCode, pdsPaused);
}

// Each case saves a status, reloads it, and checks which status and state code come back.
// Transient or failure statuses come back as Paused and pdsPaused, and connecting steps come back
// as Downloading. Idle and ResumeNotSupported keep pdsError.
TEST_F(GermanRecordTest, EveryStatusSurvivesTheRecordFileAsItsStoredMeaning)
{
    const struct {
        Field Saved;
        Field Loaded; // nullptr: the empty status
        TPartDownloaderState Code;
    } cases[] = {
        {&TStatusTexts::Idle, &TStatusTexts::Idle, pdsError},
        {&TStatusTexts::Downloading, &TStatusTexts::Downloading, pdsDownloading},
        {&TStatusTexts::Done, &TStatusTexts::Done, pdsDone},
        {&TStatusTexts::CombiningFiles, &TStatusTexts::Paused, pdsPaused},
        {&TStatusTexts::Paused, &TStatusTexts::Paused, pdsPaused},
        {&TStatusTexts::Scheduled, &TStatusTexts::Scheduled, pdsPaused},
        {&TStatusTexts::Queued, &TStatusTexts::Queued, pdsPaused},
        {&TStatusTexts::ContactingHost, &TStatusTexts::Downloading, pdsDownloading},
        {&TStatusTexts::GettingFileInfo, &TStatusTexts::Downloading, pdsDownloading},
        {&TStatusTexts::Timeout, &TStatusTexts::Paused, pdsPaused},
        {&TStatusTexts::FileNotFound, &TStatusTexts::Paused, pdsPaused},
        {&TStatusTexts::ResumeNotSupported, &TStatusTexts::ResumeNotSupported, pdsError},
        {&TStatusTexts::FilesizeMismatch, &TStatusTexts::Paused, pdsPaused},
        {&TStatusTexts::CouldntConnect, &TStatusTexts::Paused, pdsPaused},
        {&TStatusTexts::LostConnection, &TStatusTexts::Paused, pdsPaused},
        {&TStatusTexts::CouldntLogin, &TStatusTexts::Paused, pdsPaused},
    };
    // Confirms the German text is active, so the check at 185 shows the file stores a meaning
    // rather than the displayed text.
    ASSERT_EQ(StatusTexts().Paused, "Angehalten");
    for (const auto& c : cases) {
        // The pointer to member selects the translated text of each case.
        const QString saved = StatusTexts().*c.Saved;
        auto record = Load();
        record->SetStatus(saved);
        ASSERT_TRUE(record->SaveToDatFile());
        auto loaded = Load();
        EXPECT_EQ(loaded->Status(), StatusTexts().*c.Loaded) << saved.toStdString();
        EXPECT_EQ(loaded->StateCode, c.Code) << saved.toStdString();
    }
    // Texts that match no known status, such as a combining progress text or a server reply, are
    // saved as Paused so the download can still be resumed.
    for (const QString other : {"Dateien werden zusammengefügt (37%)", "403 Forbidden"}) {
        auto record = Load();
        record->SetStatus(other);
        ASSERT_TRUE(record->SaveToDatFile());
        EXPECT_TRUE(ReadWholeFile(DatFile()).contains("\r\nStatus=Paused\r\n"));
        EXPECT_EQ(Load()->Status(), StatusTexts().Paused) << "resumable, not without a status";
        EXPECT_EQ(Load()->StateCode, pdsPaused);
    }
}

TEST_F(RecordTest, LeavingAnActiveStatusMarksTheLastActivity)
{
    TLocalDownloadinfo record(nullptr, Base());
    const struct {
        Field From, To;
        bool Marks;
    } cases[] = {
        {&TStatusTexts::Downloading, &TStatusTexts::Paused, true},
        {&TStatusTexts::ContactingHost, &TStatusTexts::Downloading, true},
        {&TStatusTexts::GettingFileInfo, &TStatusTexts::LostConnection, true},
        {&TStatusTexts::Downloading, &TStatusTexts::Downloading, false},
        {&TStatusTexts::Paused, &TStatusTexts::Done, false},
        {&TStatusTexts::Queued, &TStatusTexts::ContactingHost, false},
    };
    // Only a change away from Downloading, ContactingHost or GettingFileInfo to a different status
    // sets LastActivity to now. Staying in the same status, or starting from a non-active one,
    // leaves it alone.
    for (const auto& c : cases) {
        record.SetStatus(StatusTexts().*c.From);
        // LastActivity is zeroed and the clock moved on by 60000 ms, so a mark shows up as the new
        // Now() and not as an older value.
        record.LastActivity = 0;
        TestClock::Advance(60'000);
        const TPartDownloaderState code = record.StateCode;
        record.SetStatus(StatusTexts().*c.To);
        EXPECT_EQ(record.Status(), StatusTexts().*c.To);
        EXPECT_EQ(record.LastActivity, c.Marks ? Now() : 0) << (StatusTexts().*c.From).toStdString();
        // SetStatus changes the text and maybe LastActivity, but not StateCode.
        EXPECT_EQ(record.StateCode, code);
    }
    EXPECT_FALSE(QFile::exists(DatFile())) << "SetStatus does not save";
}

// FileSize falls back to 0 and NumOfParts to -1 whenever the text is non-numeric, out of range or
// negative. A FileSize of -1 for "unknown" is kept as it is. Keys before any [Options] section are
// ignored.
TEST_F(RecordTest, HostileRecordFilesLoadWithDefaultsWhereAValueIsUnusable)
{
    const struct {
        const char* Name;
        QByteArray Content;
        qint64 FileSize;
        int NumOfParts;
        bool DatesNow;
    } cases[] = {
        {"huge numbers", "[Options]\nFileSize=999999999999999999999\nNumOfParts=99999999999\n", 0, -1, true},
        {"negative numbers", "[Options]\nFileSize=-5\nNumOfParts=-7\n", 0, -1, true},
        {"unknown sizes stay", "[Options]\nFileSize=-1\nNumOfParts=3\n", -1, 3, true},
        {"text in numbers and dates", "[Options]\nFileSize=12abc\nNumOfParts=four\nLastActivity=yesterday\n", 0, -1, true},
        {"truncated line", "[Options]\r\nFileSize=4096\r\nNumOfPa", 4096, -1, true},
        {"NUL bytes", QByteArray("[Options]\r\nFileSize=\0\r\nNumOfParts=2\0\r\nURL=\0\0\r\n", 45), 0, 2, true},
        {"no section", "FileSize=10\nNumOfParts=2\n", 0, -1, true},
        {"ISO dates", "[Options]\nLastActivity=2026-12-01T08:00:00\nCreated=2026-11-30T07:00:00.250\n", 0, -1, false},
        {"binary junk", QByteArray("\xff\xfe[\x01=\x80\n=\n[[Options\n\xc3", 17), 0, -1, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteWholeFile(DatFile(), c.Content));
        auto record = Load();
        EXPECT_EQ(record->FileSize, c.FileSize) << c.Name;
        EXPECT_EQ(record->NumOfParts, c.NumOfParts) << c.Name;
        // DatesNow means both dates fell back to the frozen clock because nothing usable was
        // stored.
        EXPECT_EQ(record->LastActivity == Frozen(), c.DatesNow) << c.Name;
        EXPECT_EQ(record->Created == Frozen(), c.DatesNow) << c.Name;
    }
    // The binary-junk content written last yields no URL, so the record has none.
    EXPECT_EQ(Load()->URL, nullptr);
}

TEST_F(RecordTest, DatesReadBackInTheirOwnLocaleWithFourDigitYears)
{
    // Midnight and noon hours read differently with an am/pm text.
    const TDateTime moments[] = {EncodeDateTime({2031, 3, 4, 17, 8, 9}), EncodeDateTime({2031, 12, 31, 0, 5, 9}),
                                 EncodeDateTime({2031, 1, 1, 12, 0, 0})};
    // The mix of locales includes some with non-Latin digits, other scripts and am/pm forms. Each
    // moment must be written with its full year and read back exactly.
    for (const char* name : {"C", "en_US", "de_DE", "fr_FR", "ja_JP", "ar_EG", "fa_IR", "en_GB", "ko_KR", "bg_BG",
                             "hu_HU", "zh_CN", "fi_FI", "hi_IN"}) {
        const QLocale locale(QString::fromLatin1(name));
        for (const TDateTime moment : moments) {
            const QString text = RecordDateTimeText(moment, locale);
            const std::string shown = std::string(name) + ": " + text.toStdString();
            // The year is formatted in the locale's own digits with any group separator removed,
            // so a four-digit year can be found in the text.
            EXPECT_TRUE(text.contains(locale.toString(DecodeDateTime(moment).year).remove(locale.groupSeparator())))
                << shown;
            EXPECT_EQ(ParseRecordDateTime(text, locale), moment) << shown;
            // Read as QLocale reads it, also in the other case of the letters.
            for (const QString& form : {text, text.toUpper(), text.toLower()}) {
                // ParseRecordDateTime must agree with QLocale::toDateTime on the same format, in
                // success and in failure, for the text as written and in upper and lower case.
                const QDateTime read = locale.toDateTime(form, RecordDateTimeFormat(locale));
                EXPECT_EQ(ParseRecordDateTime(form, locale),
                          read.isValid() ? std::optional(FromQDateTime(read)) : std::nullopt) << shown;
            }
        }
    }
    const TDateTime moment = moments[0];
    // ISO text is read in any locale, with surrounding spaces trimmed. Its milliseconds become a
    // day fraction: 250 ms adds 250/MillisecondsPerDay.
    EXPECT_EQ(ParseRecordDateTime("2031-03-04T17:08:09", QLocale("de_DE")), moment);
    EXPECT_EQ(ParseRecordDateTime(" 2031-03-04T17:08:09.250 ", QLocale::c()), moment + 250.0 / MillisecondsPerDay);
    // Rejected texts are: impossible dates (31 February, 29 February 2031, minute 60), missing
    // seconds, trailing text, a two-digit year and empty text.
    for (const char* text : {"31.02.2031 10:00:00", "04.03.2031 17:08", "04.03.2031 17:08:09 x", "4.3.31 17:08:09",
                             "2031-02-29T10:00:00", "2031-03-04T17:60:09", ""})
        EXPECT_EQ(ParseRecordDateTime(text, QLocale("de_DE")), std::nullopt) << text;
}

TEST_F(RecordTest, ACategoryIsFoundByItsName)
{
    auto category = std::make_unique<TCategory>(false, true);
    category->SetName("Record test category");
    // The category must be in the global CategoryList for a load to find it by name.
    TCategory* added = CategoryList().Add(std::move(category), false);
    auto record = Load();
    record->Category = added;
    ASSERT_TRUE(record->SaveToDatFile());
    // The category is stored by its name and matched without regard to case; an unknown name gives
    // no category.
    EXPECT_EQ(Load()->Category, added);
    ASSERT_TRUE(WriteWholeFile(DatFile(), "[Options]\nCategory=RECORD TEST CATEGORY\n"));
    EXPECT_EQ(Load()->Category, added);
    ASSERT_TRUE(WriteWholeFile(DatFile(), "[Options]\nCategory=Nothing like it\n"));
    EXPECT_EQ(Load()->Category, nullptr);
}

TEST_F(RecordTest, DeletingPartFilesKeepsTheRecordFileAndOtherDownloads)
{
    // These names are the base plus a dot and any suffix other than "dat", including a leftover
    // temporary rewrite of the .dat file.
    const QStringList own = {"3KQ0GA7B.0", "3KQ0GA7B.262144", "3KQ0GA7B.bak", "3KQ0GA7B.dat.tmp-x1y2z3"};
    // These are kept: the record file, the bare base name, and names that only contain the base
    // with something added before it or before the dot.
    const QStringList kept = {"3KQ0GA7B.dat", "3KQ0GA7B", "3KQ0GA7BX.0", "X3KQ0GA7B.0", "OTHER123.0"};
    for (const QString& name : own + kept)
        ASSERT_TRUE(WriteWholeFile(Path(name), "x"));
    // A directory whose name matches the part-file pattern must survive as well.
    ASSERT_TRUE(QDir(Home()).mkdir("3KQ0GA7B.folder"));
    auto record = Load();
    record->DeletePartFiles();
    QStringList left = QDir(Home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // The registry.db files in the temporary home do not belong to the download and are left out
    // of the comparison.
    left.removeAll("registry.db");
    left.removeIf([](const QString& n) { return n.startsWith("registry.db-"); });
    QStringList expected = kept + QStringList{"3KQ0GA7B.folder"};
    expected.sort();
    left.sort();
    EXPECT_EQ(left, expected);

    // DeleteDatFile reports whether a file was removed, so a second call returns false.
    EXPECT_TRUE(record->DeleteDatFile());
    EXPECT_FALSE(QFile::exists(DatFile()));
    EXPECT_FALSE(record->DeleteDatFile());
}

TEST_F(RecordTest, ARecordWithoutNameTouchesNoFile)
{
    ASSERT_TRUE(WriteWholeFile(Path("plain"), "x"));
    // The partial-downloads directory is set below a regular file, so it cannot exist and no fresh
    // name can be made.
    ASSERT_TRUE(Write(Setting::PartialDownloadsDirectory, Path("plain/sub")));
    TLocalDownloadinfo record(std::make_unique<TUrl>("http://example.org/a.zip"));
    // Without a name, saving fails and both deletes do nothing. No stray ".dat" appears in the
    // working directory, and the "plain" file is left intact.
    EXPECT_EQ(record.TempFileName(), "");
    EXPECT_FALSE(record.SaveToDatFile());
    record.DeletePartFiles();
    EXPECT_FALSE(record.DeleteDatFile());
    EXPECT_FALSE(QFile::exists(".dat"));
    EXPECT_TRUE(QFile::exists(Path("plain")));
}

namespace {
// Runs the rewriter once; the content it leaves.
QByteArray WrittenVersion(const QString& mode, const QString& path, int version)
{
    // The rewriter gets a mode, a path and a version. In record mode it writes path.dat; in
    // categories mode it writes the path itself. It must exit with code 0.
    QProcess writer;
    writer.start(RECORDS_REWRITER, {mode, path, QString::number(version)});
    EXPECT_TRUE(writer.waitForFinished(60'000));
    EXPECT_EQ(writer.exitCode(), 0);
    return ReadWholeFile(mode == "record" ? path + ".dat" : path);
}

// One timed run on the scratch path yields the second content, and one run on the real path yields
// the first. Each of the 60 rounds then kills a looping rewriter after a random delay and requires
// the file to equal one of the two contents.
void ExpectKillsLeaveOldOrNew(const QString& mode, const QString& path, const QString& scratch, int maxDelayUs)
{
    const QString file = mode == "record" ? path + ".dat" : path;
    QElapsedTimer oneRun;
    oneRun.start();
    const QByteArray second = WrittenVersion(mode, scratch, 1);
    // A slow build (sanitizers, a loaded machine) writes more slowly: the kills must
    // still reach past the first rewrites, or every kill finds the old content.
    maxDelayUs = std::max<qint64>(maxDelayUs, 3 * oneRun.nsecsElapsed() / 1000);
    const QByteArray first = WrittenVersion(mode, path, 0);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_NE(first, second);
    int seen[2] = {0, 0};
    for (int round = 0; round < 60; ++round) {
        QProcess writer;
        writer.start(RECORDS_REWRITER, {mode, path, "loop"});
        // The writer signals that it has started by printing, so the delay is counted from its
        // first output and not from process start-up.
        ASSERT_TRUE(writer.waitForReadyRead(30'000)) << "the writer never began";
        // The delay is at least 1 ms and below the cap, since the upper bound is excluded.
        std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(1000, maxDelayUs)));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished());
        // A crash exit shows the kill interrupted the loop, so the file state reflects an
        // interrupted rewrite.
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << "the writer stopped on its own";
        const QByteArray now = ReadWholeFile(file);
        ASSERT_TRUE(now == first || now == second) << mode.toStdString() << " round " << round << ": " << now.size();
        // Indexes by whether the content is the second version, so both outcomes are counted.
        ++seen[now == second];
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0) << "the kills must land while the writer rewrites";
}
}

TEST_F(RecordTest, AKilledSaveLeavesTheOldOrTheNewRecordFile)
{
    ExpectKillsLeaveOldOrNew("record", Base(), Path("SCRATCH1"), 120'000);
    // The rewrite that replaces the file must still leave it owner-only.
    EXPECT_EQ(ModeOf(DatFile()), 0600u);
}

TEST_F(RecordTest, AKilledSaveLeavesTheOldOrTheNewCategoriesFile)
{
    ExpectKillsLeaveOldOrNew("categories", Path("cat.dat"), Path("scratch.dat"), 200'000);
}

// The browser's session is kept (owner-only) while a resume may need it, and cleared
// once the download is done.
TEST_F(RecordTest, TheBrowserSessionIsKeptOnlyUntilTheDownloadIsDone)
{
    auto record = Load();
    record->URL = std::make_unique<TUrl>("https://Shop.Example/dl/f.zip");
    // The request carries the URL, referer, cookie, user agent and suggested name. While the
    // download is paused, these are appended after the other keys.
    record->Browser = MakeBrowserRequest(*record->URL, "https://shop.example/cart", "sid=42", "Agent/1.0", "f.zip");
    record->SetStatus(StatusTexts().Paused);
    ASSERT_TRUE(record->SaveToDatFile());
    EXPECT_TRUE(ReadWholeFile(DatFile()).endsWith("Referer=https://shop.example/cart\r\nCookie=sid=42\r\n"
                                                  "UserAgent=Agent/1.0\r\n"));
    EXPECT_EQ(ModeOf(DatFile()), 0600u);

    auto resumed = Load();
    ASSERT_TRUE(resumed->Browser);
    EXPECT_EQ(resumed->Browser->Cookies, "sid=42");
    // The origin is reduced to scheme and lower-case host, so an explicit :443 still matches. A
    // plain http URL or another host does not.
    EXPECT_EQ(resumed->Browser->Origin, "https://shop.example");
    EXPECT_TRUE(resumed->Browser->AppliesTo(TUrl("https://shop.example:443/other")));
    EXPECT_FALSE(resumed->Browser->AppliesTo(TUrl("http://shop.example/dl/f.zip"))) << "never down to http";
    EXPECT_FALSE(resumed->Browser->AppliesTo(TUrl("https://mirror.example/dl/f.zip")));

    // Saving with Done drops the session from the file, and a reload has no browser request.
    resumed->SetStatus(StatusTexts().Done);
    ASSERT_TRUE(resumed->SaveToDatFile());
    EXPECT_FALSE(ReadWholeFile(DatFile()).contains("sid=42"));
    EXPECT_FALSE(Load()->Browser);
}

TEST(BrowserRequest, SuggestedNamesAndHeaderValuesAreMadeSafe)
{
    // Suggested names keep only their last path component for both slash kinds, lose control
    // characters and surrounding spaces, and ".." becomes empty.
    const std::pair<QString, QString> names[] = {
        {"report.pdf", "report.pdf"}, {"../../.bashrc", ".bashrc"}, {"C:\\x\\evil.exe", "evil.exe"},
        {"..", ""},                   {"a\nb\x01.zip", "ab.zip"},  {" spaced.zip ", "spaced.zip"},
    };
    for (const auto& [given, safe] : names)
        EXPECT_EQ(SafeSuggestedFileName(given), safe) << given.toStdString();
    // A referer containing CR LF is dropped while the cookie is kept. With every browser field
    // empty, no request is made at all.
    const auto request = MakeBrowserRequest(TUrl("http://a.example/f.zip"), "http://a.example/\r\nX: 1", "ok=1", "", "");
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->Referrer.isEmpty()) << "a value that would break the request line is dropped";
    EXPECT_EQ(request->Cookies, "ok=1");
    EXPECT_FALSE(MakeBrowserRequest(TUrl("http://a.example/f.zip"), "", "", "", ""));
}

// A new download's record costs no sync in its first second; after it one shared pass
// makes it durable, and from then on every rewrite is synced before it replaces the
// file. A stored record is synced from its first rewrite.
TEST_F(RecordTest, ANewRecordIsWrittenWithoutSyncsOnlyInItsFirstSecond)
{
    TLocalDownloadinfo young(std::make_unique<TUrl>("http://example.org/a.zip"));
    // StartsRunning begins the first second; saves in it are written to disk (the reload sees
    // Paused) but cost no sync.
    young.StartsRunning();
    int syncs = AtomicFileSyncs();
    young.SetStatus(StatusTexts().Downloading);
    ASSERT_TRUE(young.SaveToDatFile());
    young.SetStatus(StatusTexts().Paused);
    ASSERT_TRUE(young.SaveToDatFile());
    EXPECT_EQ(AtomicFileSyncs(), syncs);
    EXPECT_EQ(TLocalDownloadinfo(nullptr, young.TempFileName()).Status(), StatusTexts().Paused);

    // Later changes go out with the next update, together.
    young.FileSize = 1234;
    // SaveSoon only marks a save as pending: the file keeps FileSize 0 until SettleAll writes both
    // changes together.
    young.SaveSoon();
    young.NumOfParts = 2;
    young.SaveSoon();
    EXPECT_EQ(TLocalDownloadinfo(nullptr, young.TempFileName()).FileSize, 0);
    const int passes = GroupSync().Passes();
    TLocalDownloadinfo::SettleAll();
    const TLocalDownloadinfo saved(nullptr, young.TempFileName());
    EXPECT_EQ(saved.FileSize, 1234);
    EXPECT_EQ(saved.NumOfParts, 2);
    EXPECT_EQ(GroupSync().Passes(), passes) << "still young: nothing synced";

    // Once a full second has passed, SettleAll starts a shared pass. Its answer comes through the
    // event loop and marks the record durable, after which each save costs exactly one sync.
    TestClock::Advance(1000);
    TLocalDownloadinfo::SettleAll();
    ASSERT_TRUE(GroupSync().WaitForAll(20'000));
    ASSERT_TRUE(ProcessEventsUntil([&] { return GroupSync().Passes() > passes; }));
    QCoreApplication::processEvents(); // the answer marks the record durable
    syncs = AtomicFileSyncs();
    young.SetStatus(StatusTexts().Downloading);
    ASSERT_TRUE(young.SaveToDatFile());
    EXPECT_EQ(AtomicFileSyncs(), syncs + 1) << "durable content is only replaced by synced content";

    // A record loaded from disk already counts as stored, so its first rewrite is synced.
    auto stored = Load();
    syncs = AtomicFileSyncs();
    stored->URL = std::make_unique<TUrl>("http://example.org/b.zip");
    ASSERT_TRUE(stored->SaveToDatFile());
    EXPECT_GE(AtomicFileSyncs(), syncs + 1);
}

// The unsynced second counts from the start of the run: a record that waited in the
// queue is not synced for every save of its run; one that waits too long is synced.
TEST_F(RecordTest, AQueuedRecordStaysUnsyncedUntilItsFirstSecondOfRunning)
{
    // The second counts from StartsRunning. After 5000 ms in the queue, a save 999 ms into the run
    // is still unsynced and one more ms brings a pass. After 10000 ms, the record was synced while
    // it waited, so its saves sync.
    for (const int queuedMs : {5'000, 10'000}) {
        SCOPED_TRACE(queuedMs);
        TLocalDownloadinfo record(std::make_unique<TUrl>("http://example.org/a.zip"));
        ASSERT_TRUE(record.SaveToDatFile());
        const int passes = GroupSync().Passes();
        TestClock::Advance(queuedMs);
        TLocalDownloadinfo::SettleAll();
        record.StartsRunning();
        TestClock::Advance(999);
        const int syncs = AtomicFileSyncs();
        // The size changes so the save rewrites the file instead of finding nothing to do.
        record.FileSize = 1234; // a save that changes the file
        ASSERT_TRUE(record.SaveToDatFile());
        TLocalDownloadinfo::SettleAll();
        ASSERT_TRUE(GroupSync().WaitForAll(20'000));
        QCoreApplication::processEvents();
        if (queuedMs < 10'000) {
            EXPECT_EQ(AtomicFileSyncs(), syncs);
            EXPECT_EQ(GroupSync().Passes(), passes);
            TestClock::Advance(1);
            TLocalDownloadinfo::SettleAll();
            ASSERT_TRUE(ProcessEventsUntil([&] { return GroupSync().Passes() > passes; }));
        } else {
            EXPECT_EQ(AtomicFileSyncs(), syncs + 1) << "synced while it waited: saves sync";
            EXPECT_GT(GroupSync().Passes(), passes);
        }
    }
}

// "Done" is told once a pass covers every save before it; a record gone meanwhile is
// not reached.
TEST_F(RecordTest, WhenDurableAnswersAfterAPassThatCoversTheLastSave)
{
    // A callback asked for after a Done save runs only after a sync pass that began later. From
    // then on every save of this record is synced.
    auto record = std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>("http://example.org/a.zip"));
    record->SetStatus(StatusTexts().Done);
    ASSERT_TRUE(record->SaveToDatFile());
    const int passes = GroupSync().Passes();
    int answers = 0;
    record->WhenDurable({Home()}, [&](bool ok) {
        EXPECT_TRUE(ok);
        EXPECT_GT(GroupSync().Passes(), passes);
        ++answers;
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return answers == 1; }));
    const int syncs = AtomicFileSyncs();
    record->Description = "after Done";
    ASSERT_TRUE(record->SaveToDatFile());
    EXPECT_EQ(AtomicFileSyncs(), syncs + 1) << "a record that said Done is never again written unsynced";

    bool reached = false;
    // The record is destroyed before the pass answers, so its callback must never run. Two rounds
    // of event processing give a queued answer the chance to arrive.
    record->WhenDurable({}, [&](bool) { reached = true; });
    record.reset();
    ASSERT_TRUE(GroupSync().WaitForAll(20'000));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(reached);
}
