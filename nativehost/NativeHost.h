#pragma once
#include "nativehost/HostRequest.h"

#include <functional>
#include <string>

// The host's decision for one request and the hand-over that follows: the capture
// rules (unless the user forced it), then the running instance over its socket, or,
// with none running, the program started without arguments and handed the whole
// message once its socket is up. Cookies and the rest travel only over the socket.
class TNativeHost {
public:
    enum class TBrowser { Chromium, Firefox };

    // Which browser runs the host, from the arguments it was started with: Chromium
    // family browsers pass the extension's origin ("chrome-extension://.../").
    static TBrowser BrowserOf(int argc, char** argv);

    TNativeHost(TBrowser browser, std::string programPath, std::string socketPath);

    // The answer's JSON for one message's text.
    std::string Answer(const std::string& json);

    // How long a started program has to open its socket.
    int StartWaitMs = 5000;
    int StartPollMs = 50;

private:
    bool Captures(const THostRequest& request, std::string& reason) const;
    bool HandOver(const THandOverFields& fields, std::string& reason) const;

    TBrowser browser;
    std::string programPath;
    std::string socketPath;
};
