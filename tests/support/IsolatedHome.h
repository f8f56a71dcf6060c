#pragma once
#include "tests/support/TempHome.h"

#include <string>

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR below home
// (creating the folders); false when a folder cannot be made.
bool IsolateDesktopFolders(const QString& home);

// A TempHomeTest whose desktop folders are temporary too: HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME and XDG_RUNTIME_DIR point below Home(), so code that starts the
// program, installs the integration or writes autostart entries never reaches the
// real home. The program path (Path) names argv_recorder, which writes what it was
// started with to RecordFile().
class IsolatedHomeTest : public TempHomeTest {
protected:
    void SetUp() override;
    QString RecordFile() const { return Path("argv.record"); }
    std::string Local(const QString& name) const { return Path(name).toStdString(); }
};
