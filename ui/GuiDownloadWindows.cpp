#include "ui/GuiDownloadWindows.h"

#include "ui/Form_Download.h"
#include "ui/Form_DownloadComplete.h"

// No new-download dialog yet: a new download is named and filed at once.
bool TGuiDownloadWindows::AsksForFileNames() const
{
    return false;
}

std::unique_ptr<IFileInfoWindow> TGuiDownloadWindows::CreateFileInfoWindow(TDownloadSystem&, TDownloadForms&)
{
    return nullptr;
}

std::unique_ptr<IProgressWindow> TGuiDownloadWindows::CreateProgressWindow(TDownloadSystem& system,
                                                                           TDownloader& downloader)
{
    auto window = std::make_unique<TForm_Download>(system, downloader);
    window->OnShowProperties = ShowProperties;
    return window;
}

std::unique_ptr<ICompletionDialog> TGuiDownloadWindows::CreateCompletionDialog(TDownloadSystem& system,
                                                                               TDownloadForms& forms)
{
    auto dialog = std::make_unique<TForm_DownloadComplete>(system, forms);
    dialog->show();
    return dialog;
}

// No credentials window yet: the slots fail with "Couldn't login" rather than waiting
// for an answer nobody can give.
void TGuiDownloadWindows::ShowAuthWindow(const TAuthRequest& request)
{
    request.Cancel();
}
