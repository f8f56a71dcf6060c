#pragma once
#include "platform/npapi/NpApi.h"
#include "platform/npapi/NpWindow.h"

#include <string>

// Plays the browser for a plug-in library: loads it, hands it a function table whose
// allocator counts what is outstanding, and drives one instance through the calls a
// browser makes. Its window records what the plug-in paints.
class TNpBrowserHost {
public:
    TNpBrowserHost() = default;
    ~TNpBrowserHost();
    TNpBrowserHost(const TNpBrowserHost&) = delete;
    TNpBrowserHost& operator=(const TNpBrowserHost&) = delete;

    bool Load(const std::string& library);
    template <class F>
    F Entry(const char* name) const
    {
        return reinterpret_cast<F>(Symbol(name));
    }
    void* Symbol(const char* name) const;

    // NP_GetEntryPoints then NP_Initialize with a browser of this version.
    NPError Start(uint16_t browserVersion = 0x0013);
    NPError Shutdown();

    // Blocks from the browser's allocator not yet given back.
    static int Outstanding();
    static uint32_t LastAllocation();

    NPNetscapeFuncs Browser;
    NPPluginFuncs Plugin;
    NPP_t Instance;
    TNpWindow Window;
    NPWindow WindowRecord;

    // The browser's own window procedure, which records messages passed on to it.
    static intptr_t BrowserWindowProc(TNpWindow* window, uint32_t message, uintptr_t, intptr_t);
    static int MessagesToBrowser;

private:
    void* handle = nullptr;
};
