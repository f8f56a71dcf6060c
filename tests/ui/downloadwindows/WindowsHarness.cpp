/*
 * Fixture for the download-window tests. SetUp sends the cache into Path("cache"), creates the www
 * folder and installs the RecordingOpener. TearDown first waits up to 20 seconds for extractions,
 * then runs the base teardown, and finally restores the opener and the environment.
 */
#include "tests/ui/downloadwindows/WindowsHarness.h"

#include "engine/CombineParts.h"
#include "ui/ArchiveExtraction.h"

#include <QDir>

void DownloadWindowsTest::SetUp()
{
    DownloadSystemTest::SetUp();
    qputenv("XDG_CACHE_HOME", Path("cache").toLocal8Bit());
    ASSERT_TRUE(QDir().mkpath(Path("www")));
    SetFileOpener(&opener);
}

void DownloadWindowsTest::TearDown()
{
    // Waits for running extractions before the base fixture tears the download system down.
    EXPECT_TRUE(WaitForExtractions(20000));
    DownloadSystemTest::TearDown();
    SetFileOpener(nullptr);
    qunsetenv("XDG_CACHE_HOME");
}

void DownloadWindowsTest::StartNginx(qint64 bytesPerSecond)
{
    ASSERT_TRUE(nginx.Start(Path("www"), {.limitRate = bytesPerSecond})) << nginx.Error().toStdString();
    // Builds the system with the GUI windows as its host, after nginx has started.
    Create([this](TDownloadSystemHost& host) { host.Windows = &gui; });
}

TLocalDownloadinfo* DownloadWindowsTest::Download(const QString& name, const QByteArray& bytes)
{
    EXPECT_TRUE(WriteWholeFile(Path("www/" + name), bytes));
    return Add(nginx.Url(name), "dl/" + name);
}

TDownloadForms* DownloadWindowsTest::FormsOf(const TLocalDownloadinfo* record) const
{
    return system->WindowSets().GetByRecord(record);
}
