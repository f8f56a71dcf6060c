/*
 * Makes the download system's windows for the desktop: file-info, progress and completion windows,
 * and credentials windows this object keeps track of. Credentials windows are held by guarded
 * pointers, so one deleted elsewhere drops out, and AuthWindows lists only those still open and
 * unanswered. The constructor hooks the site manager's slot-gone callback, and the destructor
 * unhooks it before deleting the windows left. An ignored link ends the program through the main
 * window when it is the start link and nothing else waits.
 */
#include "ui/GuiDownloadWindows.h"

#include "coordination/DownloadSystem.h"
#include "records/SiteManager.h"
#include "ui/Form_Auth.h"
#include "ui/Form_Download.h"
#include "ui/Form_DownloadComplete.h"
#include "ui/Form_DownloadFileInfo.h"

#include <QApplication>

TGuiDownloadWindows::TGuiDownloadWindows(IMainWindow* mainWindow) : MainWindow(mainWindow)
{
    // A window whose slots all went (their download aborted, deleted or done) goes too.
    SiteManager().OnWaitingSlotGone = [this] {
        for (TForm_Auth* window : AuthWindows())
            window->CloseIfUnwanted();
    };
}

TGuiDownloadWindows::~TGuiDownloadWindows()
{
    // Unhooked first, so the callback cannot reach this object's windows once it is gone.
    SiteManager().OnWaitingSlotGone = nullptr;
    for (const QPointer<TForm_Auth>& window : OpenAuthWindows)
        delete window.data();
}

bool TGuiDownloadWindows::AsksForFileNames() const
{
    return true;
}

std::unique_ptr<IFileInfoWindow> TGuiDownloadWindows::CreateFileInfoWindow(TDownloadSystem& system, TDownloadForms& forms)
{
    return TForm_DownloadFileInfo::Open(system, forms, [this, &system](const QString& url) { LinkIgnored(system, url); });
}

// The program ends for an ignored link only when it was started for that link and has
// nothing else to do: no download running or waiting in a dialog.
void TGuiDownloadWindows::LinkIgnored(TDownloadSystem& system, const QString& url)
{
    // The link is compared with the Url that TUrl makes of the start URL, not with the raw
    // command-line text.
    if (!MainWindow || StartUrl.isEmpty() || TUrl(StartUrl).Url != url || !system.ActiveDownloaders().isEmpty())
        return;
    // A visible file-info or credentials window is a dialog still waiting for the user, so the
    // program stays.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && (dynamic_cast<TForm_DownloadFileInfo*>(window) || dynamic_cast<TForm_Auth*>(window)))
            return;
    }
    MainWindow->CloseProgram();
}

std::unique_ptr<IProgressWindow> TGuiDownloadWindows::CreateProgressWindow(TDownloadSystem& system,
                                                                           TDownloader& downloader)
{
    auto window = std::make_unique<TForm_Download>(system, downloader);
    // The function is copied into each window as made; setting ShowProperties later does not reach
    // windows already open.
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

void TGuiDownloadWindows::ShowAuthWindow(const TAuthRequest& request)
{
    // Pointers to windows already deleted are dropped, so the list does not grow with closed
    // windows.
    OpenAuthWindows.removeAll(nullptr);
    // Answered windows are skipped, so a new request for a server and realm whose window was
    // answered gets a window of its own.
    for (TForm_Auth* window : AuthWindows()) {
        if (request.SameServerAndRealm(window->Request())) {
            // The slot waits behind the same entry: this window's answer reaches it.
            window->raise();
            return;
        }
    }
    auto* window = new TForm_Auth(request);
    OpenAuthWindows.append(window);
    window->show();
    window->raise();
    window->activateWindow();
}

QList<TForm_Auth*> TGuiDownloadWindows::AuthWindows() const
{
    QList<TForm_Auth*> windows;
    for (const QPointer<TForm_Auth>& window : OpenAuthWindows) {
        if (window && !window->Answered())
            windows.append(window.data());
    }
    return windows;
}
