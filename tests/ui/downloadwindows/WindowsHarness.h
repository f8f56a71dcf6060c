#pragma once
#include "tests/coordination/SystemHarness.h"
#include "ui/FileOpener.h"
#include "ui/GuiDownloadWindows.h"

#include <QStringList>

// Everything a file or folder was opened with, instead of the desktop's handler.
class RecordingOpener : public IFileOpener {
public:
    bool Open(const QString& path) override
    {
        opened << path;
        return true;
    }
    QStringList opened;
};

// The download system hosted by the GUI's own windows, downloading from nginx serving
// Path("www"); files open through a RecordingOpener and the cache lies in Path("cache").
class DownloadWindowsTest : public DownloadSystemTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // nginx on Path("www"), each connection at most bytesPerSecond fast (0: unlimited).
    void StartNginx(qint64 bytesPerSecond = 0);
    // Serves bytes as name and starts downloading it into Path("dl/" + name).
    TLocalDownloadinfo* Download(const QString& name, const QByteArray& bytes);
    // The window set of the record's download, none once it is freed.
    TDownloadForms* FormsOf(const TLocalDownloadinfo* record) const;

    TGuiDownloadWindows gui;
    RecordingOpener opener;
};
