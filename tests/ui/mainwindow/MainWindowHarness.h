#pragma once
#include "records/LocalDownloadinfo.h"
#include "tests/support/NginxFixture.h"
#include "tests/support/IsolatedHome.h"

#include <QDateTime>
#include <memory>

class TForm_Main;

// The main window in a CORVANE_HOME and desktop folders of its own, downloading into
// Path("dl") from nginx serving Path("www").
class MainWindowTest : public IsolatedHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A main window made as the program makes it; OnTerminate counts in terminations.
    std::unique_ptr<TForm_Main> Open();
    // nginx on Path("www"), each connection at most bytesPerSecond fast (0: unlimited).
    void StartNginx(qint64 bytesPerSecond = 0);
    // A file of size bytes under Path("www"); its URL.
    QString Serve(const QString& name, qint64 size);
    // The status the record file of a download holds now.
    static QString StoredStatus(const QString& tempFileName);

    NginxFixture nginx;
    int terminations = 0;
};
