/*
 * Gives each test a temporary home through CORVANE_HOME and unsets every proxy variable, in both
 * cases, so none reaches the code under test. It then reloads the category list and server
 * statistics from that home. TearDown releases the test clock, and the two helpers read or write a
 * whole file in one call.
 */
#include "tests/support/TempHome.h"

#include "platform/base/Clock.h"
#include "records/CategoryList.h"
#include "records/ServerStats.h"

#include <QFile>
#include <cstdlib>

void TempHomeTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    setenv("CORVANE_HOME", dir.path().toLocal8Bit().constData(), 1);
    for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
                             "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"})
        unsetenv(name);
    // The program's stores were loaded from an earlier test's home, if any.
    ReloadCategoryList();
    ReloadServerStats();
}

void TempHomeTest::TearDown()
{
    TestClock::Release();
}

QString TempHomeTest::Path(const QString& name) const
{
    return dir.path() + "/" + name;
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure, like a failed open.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
