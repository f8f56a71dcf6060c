#include "tests/support/IsolatedHome.h"

#include "records/core/SettingsStore.h"
#include "tests/support/ArgvRecorder.h"

#include <QDir>
#include <cstdlib>

void IsolatedHomeTest::SetUp()
{
    TempHomeTest::SetUp();
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"}, {"XDG_CONFIG_HOME", "home/.config"}, {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& [variable, folder] : folders) {
        ASSERT_TRUE(QDir().mkpath(Path(folder)));
        setenv(variable, Path(folder).toLocal8Bit().constData(), 1);
    }
    setenv("CORVANE_ARGV_RECORD", RecordFile().toLocal8Bit().constData(), 1);
    ASSERT_TRUE(SettingsStore::WriteString("", "Path", ArgvRecorderPath().toStdString()));
}
