#pragma once
#include "services/InstanceManager.h"
#include "services/ModemConnection.h"

#include <QString>
#include <memory>
#include <optional>

class TForm_Main;
class TForm_Splash;
class TGuiServices;

// One run of the windowed program: the single-instance check, the program's
// preparation and browser integration, the window and its services, the command
// line's URL 250 ms later, and the hand-overs of later starts (a URL becomes a
// download; an empty text brings the window back).
class TGuiSession {
public:
    // url: the command line's URL, or "".
    explicit TGuiSession(const QString& url);
    ~TGuiSession();
    TGuiSession(const TGuiSession&) = delete;
    TGuiSession& operator=(const TGuiSession&) = delete;

    // nullopt once the window runs (the event loop takes over); else the status to
    // end with (another instance took the URL, or the check failed).
    std::optional<int> Start();
    TForm_Main& MainWindow();
    TGuiServices& Services() { return *WindowServices; }
    TModemConnection& ModemConnection() { return Modem; }
    // Ends the program without asking: every download pauses, the window saves. Asked
    // before the window exists, it ends the program as soon as the window does.
    void Close();

private:
    // browser: the message's fields when a browser sent it.
    void HandOver(const QString& text, const THandOverMessage* browser = nullptr);

    QString Url;
    bool CloseAsked = false;
    TInstanceManager Instance;
    TModemConnection Modem;
    std::unique_ptr<TForm_Splash> Splash;
    std::unique_ptr<TGuiServices> WindowServices;
};
