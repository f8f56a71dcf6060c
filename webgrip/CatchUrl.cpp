/*
 * Decides, per URL, whether to capture it, using capture settings read afresh on each call and the
 * modifier keys reported by the host's callback, then hands captured URLs to the program.
 */
#include "webgrip/CatchUrl.h"

#include "platform/base/Guard.h"
#include "records/core/SettingsStore.h"
#include "webgrip/core/UrlHandOver.h"

#include <atomic>

namespace {
// Atomic so the host may set the source on one thread while navigations read it on another.
std::atomic<TKeyStateSource> keySource {nullptr};
}

void SetKeyStateSource(TKeyStateSource source)
{
    keySource = source;
}

TKeyState CurrentKeyState()
{
    const TKeyStateSource source = keySource;
    // Example: a source returning 3 means Ctrl and Alt are held, and 2 means only Alt; higher bits
    // are ignored.
    const int held = source ? source() : 0;
    return TKeyState {(held & 1) != 0, (held & 2) != 0};
}

bool CatchURL(const std::string& url)
{
    bool caught = false;
    Guarded("function CatchURL(URL: string): boolean", [&] {
        if (ShouldCapture(url, ReadCaptureSettings(), CurrentKeyState()))
            caught = HandUrlToProgram(url, SettingsStore::ReadString("", "Path", ""));
    });
    return caught;
}
