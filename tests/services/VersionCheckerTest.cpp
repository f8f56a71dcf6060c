/*
 * Tests the update check: parsing the first line of the version file, comparing versions as
 * decimals, deciding which check addresses are allowed, and running TVersionChecker end to end
 * against a local HTTP test server. The fixture points VersionCheckURL at the server. It gives the
 * checker a TDownloadSystem whose new records can be listed, and an opener that only records URLs.
 * It also collects the OnCheckDone results and the OnLatestVersion text. Each check queues a
 * server answer, calls CheckNewVersions and processes events until a result arrives, so a scripted
 * prompter sees any question asked on the way.
 */
#include "coordination/DownloadSystem.h"
#include "platform/base/DateTime.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "services/VersionChecker.h"
#include "tests/support/EventLoop.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TempHome.h"

namespace {
// Appends every URL it is asked to open to a list held by reference and reports success, so the
// list must outlive the opener.
class RecordingOpener : public IUrlOpener {
public:
    explicit RecordingOpener(QStringList& opened) : opened(opened) {}
    bool Open(const QString& url) override
    {
        opened.append(url);
        return true;
    }

private:
    QStringList& opened;
};

// A checker fetching from the loopback test server, its downloads only queued, its
// browser a recorder.
class VersionCheckerTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE(server.Listen());
        // With a simultaneous limit of 0, a Yes answer is seen as a new record, which Downloads
        // lists.
        Write(Setting::MaxSimultaneousDownloads, 0);
        Write(Setting::DefaultDownloadDirectory, Home());
        Write(Setting::VersionCheckURL, server.Url("cv_ver.txt"));
        system = std::make_unique<TDownloadSystem>();
        checker = std::make_unique<TVersionChecker>(*system, std::make_unique<RecordingOpener>(opened));
        checker->OnCheckDone = [this](TVersionCheckResult result) { results.push_back(result); };
        checker->OnLatestVersion = [this](const QString& text) { readyText = text; };
    }
    void TearDown() override
    {
        // The checker is reset first, while the system it uses and the opened list its opener
        // refers to still exist. Member destruction alone would destroy opened before the checker.
        checker.reset();
        system.reset();
        TempHomeTest::TearDown();
    }
    // Runs one check against answer; its result.
    std::optional<TVersionCheckResult> Check(const HttpTestAnswer& answer)
    {
        server.Enqueue(answer);
        return Check();
    }
    std::optional<TVersionCheckResult> Check()
    {
        results.clear();
        checker->CheckNewVersions();
        // The result is nullopt when nothing arrives within ProcessEventsUntil's wait, so a check
        // that never finishes fails the comparison instead of stalling the test.
        if (!ProcessEventsUntil([&] { return !results.empty(); }))
            return std::nullopt;
        return results.front();
    }
    QStringList Downloads() const
    {
        QStringList urls;
        for (const TLocalDownloadinfo* record : system->Records())
            urls.append(record->URL->Url);
        return urls;
    }

    HttpTestServer server;
    std::unique_ptr<TDownloadSystem> system;
    std::unique_ptr<TVersionChecker> checker;
    QStringList opened;
    std::vector<TVersionCheckResult> results;
    QString readyText;
};
}

TEST(VersionFile, FieldsOfTheFirstLine)
{
    // Fields are separated by '#', and the version, URL and news must each end with one. The line
    // stops at "\r\n" or a lone "\r", and spaces around the version are trimmed, so " 2 #u##"
    // gives version "2" with empty news. In the last case escape, bell and the direction mark are
    // removed while the printable "[2J" stays.
    const struct {
        QByteArray body;
        bool valid;
        QString version, url, news;
    } cases[] = {
        {"1.4#https://example.org/get#Faster.#x#", true, "1.4", "https://example.org/get", "Faster."},
        {"1.4#u#n#\r\n2.0#other#line#", true, "1.4", "u", "n"},
        {"1.4#u#n#\rmore", true, "1.4", "u", "n"},
        {" 2 #u##", true, "2", "u", ""},
        {"1.4#u#n", false, {}, {}, {}}, // the news is not ended
        {"1.4#u", false, {}, {}, {}},
        {"garbage", false, {}, {}, {}},
        {"", false, {}, {}, {}},
        {"<html><body>404</body></html>", false, {}, {}, {}},
        {"1e9#u#n#", false, {}, {}, {}}, // decimal numbers only
        {"-5#u#n#", false, {}, {}, {}},
        {"1.4.2#u#n#", false, {}, {}, {}},
        {"\n1.4#u#n#", false, {}, {}, {}}, // only the first line counts
        {"1.4#u#New\x1b[2Jin\x07 this\xe2\x80\xae version#", true, "1.4", "u", "New[2Jin this version"},
    };
    for (const auto& c : cases) {
        const auto file = ParseVersionFile(c.body);
        ASSERT_EQ(file.has_value(), c.valid) << c.body.toStdString();
        if (!file)
            continue;
        EXPECT_EQ(file->Version, c.version);
        EXPECT_EQ(file->Url, c.url);
        EXPECT_EQ(file->News, c.news) << "no control or direction characters reach the question";
    }
}

TEST(VersionFile, VersionsCompareAsDecimalNumbers)
{
    // The comparison is by decimal value: "2" beats 1.3, and 1.29 is below 1.30.
    EXPECT_TRUE(IsNewerVersion("1.4", "1.3"));
    EXPECT_TRUE(IsNewerVersion("2", "1.3"));
    EXPECT_FALSE(IsNewerVersion("1.3", "1.3"));
    EXPECT_FALSE(IsNewerVersion("1.10", "1.3")) << "1.10 reads as 1.1";
    EXPECT_FALSE(IsNewerVersion("1.29", "1.3"));
}

TEST(VersionFile, OnlyHttpsOrLoopbackAddresses)
{
    const std::pair<QString, bool> cases[] = {
        {"", false},
        {"https://example.org/cv_ver.txt", true},
        {"http://example.org/cv_ver.txt", false},
        {"http://127.0.0.1:8080/cv_ver.txt", true},
        {"http://127.8.9.1/cv_ver.txt", true},
        {"http://localhost/cv_ver.txt", true},
        {"http://[::1]:8080/cv_ver.txt", true},
        {"http://127.0.0.1.example.org/cv_ver.txt", false},
        {"http://example.org/@127.0.0.1/", false},
        {"ftp://127.0.0.1/cv_ver.txt", false},
        {"file:///tmp/cv_ver.txt", false},
    };
    for (const auto& [address, allowed] : cases)
        EXPECT_EQ(VersionCheckAddressAllowed(address), allowed) << address.toStdString();
}

TEST_F(VersionCheckerTest, ANewerVersionIsOfferedAndWhatYesDoesDependsOnItsUrl)
{
    // With Yes, an http or ftp URL to corvane-1.4.exe becomes a download, while an https page and
    // the uppercase SETUP.EXE are opened instead. File, javascript, mailto and empty URLs lead to
    // neither, and No leads to nothing.
    const struct {
        QByteArray url;
        TPromptAnswer answer;
        QStringList downloads, opened;
    } cases[] = {
        {"http://127.0.0.1:9/corvane-1.4.exe", TPromptAnswer::Yes, {"http://127.0.0.1:9/corvane-1.4.exe"}, {}},
        {"ftp://127.0.0.1:9/pub/corvane-1.4.exe", TPromptAnswer::Yes, {"ftp://127.0.0.1:9/pub/corvane-1.4.exe"}, {}},
        {"https://example.org/whatsnew", TPromptAnswer::Yes, {}, {"https://example.org/whatsnew"}},
        {"http://127.0.0.1:9/SETUP.EXE", TPromptAnswer::Yes, {}, {"http://127.0.0.1:9/SETUP.EXE"}},
        {"http://127.0.0.1:9/corvane-1.4.exe", TPromptAnswer::No, {}, {}},
        {"file:///usr/bin/corvane.exe", TPromptAnswer::Yes, {}, {}},
        {"file:///etc/passwd", TPromptAnswer::Yes, {}, {}},
        {"javascript:alert(1)", TPromptAnswer::Yes, {}, {}},
        {"mailto:a@example.org", TPromptAnswer::Yes, {}, {}},
        {"", TPromptAnswer::Yes, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // Records from earlier cases stay in the system, so mid(before) compares only what this
        // case added.
        const qsizetype before = Downloads().size();
        opened.clear();
        TScriptedPrompter prompter;
        prompter.ExpectAnswer("Version 1.4 of Corvane has been released.\nNew in this version:\nFaster.\n"
                              "Download it now?",
                              c.answer);
        EXPECT_EQ(Check(HttpTestAnswer::Ok("1.4#" + c.url + "#Faster.#unused#\r\n")), TVersionCheckResult::Newer);
        EXPECT_TRUE(prompter.AllAnswered());
        EXPECT_EQ(Downloads().mid(before), c.downloads) << "an installer is downloaded, never run";
        EXPECT_EQ(opened, c.opened);
    }
    // The request uses HTTP/1.0 and the path taken from VersionCheckURL.
    EXPECT_TRUE(server.Requests().first().startsWith("GET /cv_ver.txt HTTP/1.0\r\n"));
}

TEST_F(VersionCheckerTest, TheSameOrAnOlderVersionSaysSoInTheStatusBar)
{
    TScriptedPrompter prompter; // any question fails the test
    // 1.10 compares below 1.3, so both bodies count as the latest version and no question is
    // asked.
    for (const QByteArray body : {"1.3#https://example.org/#same#", "1.10#https://example.org/#older#"}) {
        readyText.clear();
        EXPECT_EQ(Check(HttpTestAnswer::Ok(body)), TVersionCheckResult::Latest) << body.toStdString();
        EXPECT_EQ(readyText, "You are using the latest version of Corvane");
    }
}

TEST_F(VersionCheckerTest, NothingUsableShowsNothing)
{
    TScriptedPrompter prompter;
    HttpTestAnswer noLength;
    noLength.head = "HTTP/1.0 200 OK\r\n";
    noLength.body = "9.9#https://example.org/#big#\n" + QByteArray(5000, 'x');
    HttpTestAnswer dropped = HttpTestAnswer::Ok("9.9#https://example.org/#cut#\n" + QByteArray(500, 'x'));
    dropped.dropAfter = 100;
    // Each case must end Failed with no status text: an error status even with a valid body, a
    // malformed or empty body, a body over 4 KiB whether or not its length is announced, and an
    // answer cut short.
    const std::pair<const char*, HttpTestAnswer> cases[] = {
        {"an error page", HttpTestAnswer::Status(404, "Not Found", {}, "9.9#https://example.org/#x#")},
        {"a server error", HttpTestAnswer::Status(500, "Oops", {}, "<html>500</html>")},
        {"an empty body", HttpTestAnswer::Ok("")},
        {"malformed", HttpTestAnswer::Ok("Corvane 9.9 is out! https://example.org/")},
        {"over 4 KiB by its length", HttpTestAnswer::Ok("9.9#https://example.org/#big#\n" + QByteArray(5000, 'x'))},
        {"over 4 KiB without a length", noLength},
        {"cut short", dropped},
    };
    for (const auto& [name, answer] : cases) {
        readyText.clear();
        EXPECT_EQ(Check(answer), TVersionCheckResult::Failed) << name;
        EXPECT_EQ(readyText, "") << name;
    }
    // A connection closed before any answer also ends Failed, and none of these answers leads to a
    // download or an opened URL.
    HttpTestAnswer closed;
    closed.closeWithoutAnswer = true;
    EXPECT_EQ(Check(closed), TVersionCheckResult::Failed);
    EXPECT_TRUE(Downloads().isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(VersionCheckerTest, NoAllowedAddressNoRequest)
{
    // Each disallowed address is refused before any connection is made, which the
    // accepted-connection count of zero confirms.
    for (const char* address : {"", "http://example.org/cv_ver.txt", "ftp://127.0.0.1/cv_ver.txt"}) {
        Write(Setting::VersionCheckURL, address);
        EXPECT_EQ(Check(), TVersionCheckResult::Refused) << address;
    }
    EXPECT_EQ(server.AcceptedConnections(), 0);
}

TEST_F(VersionCheckerTest, StartUpChecksWeekly)
{
    TestClock::Set(EncodeDateTime({2026, 12, 14, 10, 0}));
    const int today = DayNumber(Now());
    const struct {
        bool enabled;
        int lastChecked;
        bool checks;
    } cases[] = {
        {true, 0, true}, {true, today - 6, false}, {true, today - 7, true}, {false, today - 30, false},
    };
    for (const auto& c : cases) {
        Write(Setting::CheckForUpdates, c.enabled);
        Write(Setting::LastCheckedForUpdate, c.lastChecked);
        results.clear();
        server.Enqueue(HttpTestAnswer::Ok("1.3#https://example.org/#same#"));
        checker->CheckAtStartUp();
        EXPECT_EQ(Read(Setting::LastCheckedForUpdate), c.checks ? today : c.lastChecked);
        // A case that must not check waits only 300 ms for a result.
        EXPECT_EQ(ProcessEventsUntil([&] { return !results.empty(); }, c.checks ? 10000 : 300), c.checks)
            << c.lastChecked;
    }
    // Exactly two cases check, so the server sees two requests.
    EXPECT_EQ(server.Requests().size(), 2);
}

TEST_F(VersionCheckerTest, ChecksInFlightTogetherEachEnd)
{
    // Each of the two checks started back to back gets its own queued answer, and both must finish
    // with Latest rather than one replacing the other.
    server.Enqueue(HttpTestAnswer::Ok("1.3#https://example.org/#same#"));
    server.Enqueue(HttpTestAnswer::Ok("1.3#https://example.org/#same#"));
    checker->CheckNewVersions();
    checker->CheckNewVersions();
    ASSERT_TRUE(ProcessEventsUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results, std::vector<TVersionCheckResult>(2, TVersionCheckResult::Latest));
}
