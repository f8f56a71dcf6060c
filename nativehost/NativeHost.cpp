/*
 * Answers one extension message: it parses the request, applies the per-browser switch and the
 * capture rules, then hands the link to a running instance, starting the program when none
 * answers. Answer always returns the reply JSON, with the reason of whatever step stopped it.
 * HandOver polls the hand-over socket until the new instance takes the link, refuses it or the
 * start wait runs out.
 */
#include "nativehost/NativeHost.h"

#include "platform/base/Guard.h"
#include "records/core/SettingsStore.h"
#include "records/core/UrlSplit.h"
#include "webgrip/core/UrlHandOver.h"

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace {
bool IsDownloadProtocol(const std::string& url)
{
    const std::string protocol = SplitUrl(url, "").Protocol;
    return protocol == "http" || protocol == "https" || protocol == "ftp";
}
}

TNativeHost::TBrowser TNativeHost::BrowserOf(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("chrome-extension://"))
            return TBrowser::Chromium;
    return TBrowser::Firefox;
}

TNativeHost::TNativeHost(TBrowser browser, std::string programPath, std::string socketPath)
    : browser(browser), programPath(std::move(programPath)), socketPath(std::move(socketPath))
{
}

std::string TNativeHost::Answer(const std::string& json)
{
    bool taken = false;
    // This reason stands when Guarded catches a throw before any step sets its own.
    std::string reason = "the host failed";
    Guarded("function TNativeHost.Answer(Json: string): string", [&] {
        THostRequest request;
        if (!ParseHostRequest(json, request, reason))
            return;
        // The URL is encoded before both the capture check and the hand-over, so both see the same
        // text.
        request.Fields.Url = EncodeControlCharacters(request.Fields.Url);
        if (!Captures(request, reason))
            return;
        taken = HandOver(request.Fields, reason);
        if (taken)
            reason.clear();
    });
    return HostAnswerJson(taken, reason);
}

bool TNativeHost::Captures(const THostRequest& request, std::string& reason) const
{
    // A forced request skips the switch and the rules but still only takes http, https and ftp
    // links.
    if (request.Forced) {
        reason = "only http, https and ftp links can be downloaded";
        return IsDownloadProtocol(request.Fields.Url);
    }
    const char* switchName = browser == TBrowser::Chromium ? "IntegrateWithChromium" : "IntegrateWithFirefox";
    if (!SettingsStore::ReadBool("Options", switchName, true)) {
        reason = std::string("integration with this browser is off (") + switchName + ")";
        return false;
    }
    TCaptureSettings settings = ReadCaptureSettings();
    // Before the program first ran nobody wrote the list; it will write these.
    if (settings.Extensions.empty())
        settings.Extensions = DefaultExtensions;
    reason = "the capture rules leave this link to the browser";
    return ShouldCapture(request.Fields.Url, settings, request.Keys);
}

bool TNativeHost::HandOver(const THandOverFields& fields, std::string& reason) const
{
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline; // set once the program was started
    for (;;) {
        // Refused ends the loop at once; only NoInstance leads to starting or waiting.
        switch (HandToRunningInstance(fields, socketPath)) {
        case TInstanceAnswer::Taken:
            return true;
        case TInstanceAnswer::Refused:
            reason = "Corvane did not take the link";
            return false;
        case TInstanceAnswer::NoInstance:
            break;
        }
        // The program is started at most once; later passes only wait. For example, a 2000 ms wait
        // polled every 250 ms allows about eight more tries.
        if (!deadline) {
            if (!StartProgramDetached(programPath, {})) {
                reason = "cannot start " + programPath;
                return false;
            }
            deadline = Clock::now() + std::chrono::milliseconds(StartWaitMs);
        } else if (Clock::now() >= *deadline) {
            reason = "Corvane was started but did not open its hand-over socket in time";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(StartPollMs));
    }
}
