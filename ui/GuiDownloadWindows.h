#pragma once
#include "coordination/DownloadWindows.h"

// The windows the download system asks for, as far as the program has them: none of
// the per-download windows yet, so a new download is named and filed at once.
class TGuiDownloadWindows final : public IDownloadWindows {
public:
    bool AsksForFileNames() const override { return false; }
    std::unique_ptr<IFileInfoWindow> CreateFileInfoWindow(TDownloadSystem&, TDownloadForms&) override { return nullptr; }
    std::unique_ptr<IProgressWindow> CreateProgressWindow(TDownloadSystem&, TDownloader&) override { return nullptr; }
    std::unique_ptr<ICompletionDialog> CreateCompletionDialog(TDownloadSystem&, TDownloadForms&) override { return nullptr; }
    // No credentials window yet: the slots fail with "Couldn't login" rather than
    // waiting for an answer nobody can give.
    void ShowAuthWindow(const TAuthRequest& request) override { request.Cancel(); }
};
