#include "ui/GuiDownloadWindows.h"

// No new-download dialog yet: a new download is named and filed at once.
bool TGuiDownloadWindows::AsksForFileNames() const
{
    return false;
}

std::unique_ptr<IFileInfoWindow> TGuiDownloadWindows::CreateFileInfoWindow(TDownloadSystem&, TDownloadForms&)
{
    return nullptr;
}

std::unique_ptr<IProgressWindow> TGuiDownloadWindows::CreateProgressWindow(TDownloadSystem&, TDownloader&)
{
    return nullptr;
}

std::unique_ptr<ICompletionDialog> TGuiDownloadWindows::CreateCompletionDialog(TDownloadSystem&, TDownloadForms&)
{
    return nullptr;
}

// No credentials window yet: the slots fail with "Couldn't login" rather than waiting
// for an answer nobody can give.
void TGuiDownloadWindows::ShowAuthWindow(const TAuthRequest& request)
{
    request.Cancel();
}
