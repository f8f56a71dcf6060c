/*
 * Redirects HOME and the XDG folders below the temporary home and makes the stored program path
 * name the argument recorder, which writes to RecordFile().
 */
#include "tests/support/IsolatedHome.h"

#include "records/core/SettingsStore.h"
#include "tests/support/ArgvRecorder.h"

#include <QDir>
#include <cstdlib>

bool IsolateDesktopFolders(const QString& home)
{
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"}, {"XDG_CONFIG_HOME", "home/.config"}, {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& [variable, folder] : folders) {
        const QString path = home + "/" + folder;
        if (!QDir().mkpath(path))
            return false;
        setenv(variable, path.toLocal8Bit().constData(), 1);
    }
    return true;
}

void IsolatedHomeTest::SetUp()
{
    // Runs first so Home() exists; a failed ASSERT_TRUE below ends SetUp early and fails the test.
    TempHomeTest::SetUp();
    ASSERT_TRUE(IsolateDesktopFolders(Home()));
    setenv("CORVANE_ARGV_RECORD", RecordFile().toLocal8Bit().constData(), 1);
    ASSERT_TRUE(SettingsStore::WriteString("", "Path", ArgvRecorderPath().toStdString()));
}
