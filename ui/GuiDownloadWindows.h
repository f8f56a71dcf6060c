#pragma once
#include "coordination/DownloadWindows.h"

#include <functional>

class TLocalDownloadinfo;

// The windows the download system asks for, as far as the program has them.
class TGuiDownloadWindows final : public IDownloadWindows {
public:
    bool AsksForFileNames() const override;
    std::unique_ptr<IFileInfoWindow> CreateFileInfoWindow(TDownloadSystem& system, TDownloadForms& forms) override;
    std::unique_ptr<IProgressWindow> CreateProgressWindow(TDownloadSystem& system, TDownloader& downloader) override;
    std::unique_ptr<ICompletionDialog> CreateCompletionDialog(TDownloadSystem& system, TDownloadForms& forms) override;
    void ShowAuthWindow(const TAuthRequest& request) override;

    // The properties dialog the progress windows' Properties button opens.
    std::function<void(TLocalDownloadinfo* record)> ShowProperties;
};
