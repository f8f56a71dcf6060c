#pragma once
#include "coordination/DownloadWindows.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class TForm_Auth;
class TLocalDownloadinfo;

// The windows the download system asks for, as far as the program has them.
class TGuiDownloadWindows final : public IDownloadWindows {
public:
    // mainWindow: what ends the program after an ignored link it was started for; none.
    explicit TGuiDownloadWindows(IMainWindow* mainWindow = nullptr);
    ~TGuiDownloadWindows() override;
    TGuiDownloadWindows(const TGuiDownloadWindows&) = delete;
    TGuiDownloadWindows& operator=(const TGuiDownloadWindows&) = delete;

    bool AsksForFileNames() const override;
    std::unique_ptr<IFileInfoWindow> CreateFileInfoWindow(TDownloadSystem& system, TDownloadForms& forms) override;
    std::unique_ptr<IProgressWindow> CreateProgressWindow(TDownloadSystem& system, TDownloader& downloader) override;
    std::unique_ptr<ICompletionDialog> CreateCompletionDialog(TDownloadSystem& system, TDownloadForms& forms) override;
    // One window per server and realm: a request for one already asked for raises it.
    void ShowAuthWindow(const TAuthRequest& request) override;

    // The URL on the program's command line: the program was started for this link
    // alone, so ignoring it ends the program when nothing else is left to do.
    QString StartUrl;
    // The credentials windows open now.
    QList<TForm_Auth*> AuthWindows() const;

    // The properties dialog the progress windows' Properties button opens.
    std::function<void(TLocalDownloadinfo* record)> ShowProperties;

private:
    void LinkIgnored(TDownloadSystem& system, const QString& url);

    IMainWindow* MainWindow;
    QList<QPointer<TForm_Auth>> OpenAuthWindows;
};
