/*
 * Runs the windowed program once the single-instance check lets it go on. If another instance took
 * the text, it ends at once; otherwise it prepares the program, makes the splash form (which
 * yields the main window) and attaches the window services to that window. Later starts reach this
 * one through Instance.OnNewInstance, which routes their text to HandOver, and the command line's
 * URL takes the same path after a short delay. Close only sets a flag and closes the splash if
 * there is one, so a close asked before Start made the window is repeated once the event loop
 * runs.
 */
#include "app/GuiSession.h"

#include "app/CliText.h"
#include "app/GuiServices.h"
#include "app/Startup.h"
#include "integration/BrowserIntegration.h"
#include "platform/base/Guard.h"
#include "services/HandOverDownload.h"
#include "ui/Form_Main.h"
#include "ui/Form_Splash.h"
#include "ui/GuiDownloadWindows.h"
#include "ui/ThemeIcon.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

namespace {
// The command-line URL becomes a download this long after the window was made.
constexpr int CommandLineUrlDelayMs = 250;
}

TGuiSession::TGuiSession(const QString& url) : Url(url) {}

TGuiSession::~TGuiSession()
{
    // The hand-over callback captures this, so it is cleared before Shutdown and before the
    // members it reaches are torn down.
    Guarded("destructor TGuiSession.Destroy", [&] {
        Instance.OnNewInstance = nullptr;
        Instance.Shutdown();
        // The services were built on the window the splash owns, so they go first.
        WindowServices.reset();
        Splash.reset();
    });
}

std::optional<int> TGuiSession::Start()
{
    switch (Instance.CheckInstance(Url.toLocal8Bit())) {
    case TInstanceManager::HandedOver:
        return 0;
    case TInstanceManager::StartFailed:
        PrintError("corvane: " + Instance.Error());
        return 1;
    case TInstanceManager::FirstInstance:
    case TInstanceManager::NotHandedOver:
        break;
    }
    // Taken right after the check succeeded, and passed to the splash form.
    const QDateTime lockTakenAt = QDateTime::currentDateTime();
    PrepareProgram();
    PrepareIconTheme();
    InstallBrowserIntegrationAtStart();
    Splash = std::make_unique<TForm_Splash>(lockTakenAt, &Modem);
    Instance.OnNewInstance = [this] {
        const THandOverMessage message = Instance.ReceivedMessage; // the handler may receive the next
        HandOver(Instance.ReceivedText, &message);
    };
    TForm_Main& window = MainWindow();
    window.DownloadWindows().StartUrl = Url;
    WindowServices = std::make_unique<TGuiServices>(window, std::make_unique<TQtClipboardText>(),
                                                    std::make_unique<TDesktopOpener>(), &Modem);
    window.ShowAtStart();
    // With the window as context, the delayed hand-over is dropped if the window is gone before
    // the timer fires.
    if (!Url.isEmpty())
        QTimer::singleShot(CommandLineUrlDelayMs, &window, [this] { HandOver(Url); });
    // A session manager's commitDataRequest (logout) ends the program the same way Close does.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window, [this](QSessionManager&) { Close(); });
    if (CloseAsked)
        QTimer::singleShot(0, &window, [this] { Close(); });
    return std::nullopt;
}

TForm_Main& TGuiSession::MainWindow()
{
    return Splash->MainWindow();
}

void TGuiSession::Close()
{
    CloseAsked = true;
    if (Splash)
        Splash->Close();
}

void TGuiSession::HandOver(const QString& text, const THandOverMessage* browser)
{
    // Texts that arrive before the splash exists or after it closed are ignored.
    Guarded("procedure TForm_Splash.CheckInstances", [&] {
        if (!Splash || Splash->Closed())
            return;
        if (text.isEmpty())
            MainWindow().ShowAndActivate(); // a plain second start brings the window back
        else
            AddHandedOverDownload(MainWindow().DownloadSystem(), text, browser);
    });
}
