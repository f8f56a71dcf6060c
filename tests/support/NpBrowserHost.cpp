/*
 * Loads a plug-in with dlopen, gives it a browser function table whose allocator counts blocks not
 * yet freed, and calls its entry points; the counters are statics shared by every host.
 */
#include "tests/support/NpBrowserHost.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>

namespace {
std::atomic<int> outstanding {0};
std::atomic<uint32_t> lastAllocation {0};

void* CountedAlloc(uint32_t size)
{
    // Recorded even when malloc fails; only blocks actually returned count as outstanding.
    lastAllocation = size;
    void* block = std::malloc(size);
    if (block)
        ++outstanding;
    return block;
}

void CountedFree(void* block)
{
    if (block)
        --outstanding;
    std::free(block);
}
}

int TNpBrowserHost::MessagesToBrowser = 0;

TNpBrowserHost::~TNpBrowserHost()
{
    if (handle)
        dlclose(handle);
}

bool TNpBrowserHost::Load(const std::string& library)
{
    // RTLD_NOW resolves every symbol at load, so unresolved references fail here rather than at a
    // later call.
    handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    Window.Proc = &BrowserWindowProc;
    Window.Client = {0, 0, 300, 100};
    WindowRecord.window = &Window;
    WindowRecord.width = 300;
    WindowRecord.height = 100;
    return handle != nullptr;
}

void* TNpBrowserHost::Symbol(const char* name) const
{
    return handle ? dlsym(handle, name) : nullptr;
}

NPError TNpBrowserHost::Start(uint16_t browserVersion)
{
    // Plugin.size is set before NP_GetEntryPoints so the library knows how much of the table it
    // may fill; Browser is only built once that succeeds.
    Plugin = {};
    Plugin.size = sizeof(NPPluginFuncs);
    NPError error = Entry<NP_GetEntryPointsFunction>("NP_GetEntryPoints")(&Plugin);
    if (error != NPERR_NO_ERROR)
        return error;
    Browser = {};
    Browser.size = sizeof(NPNetscapeFuncs);
    Browser.version = browserVersion;
    Browser.memalloc = &CountedAlloc;
    Browser.memfree = &CountedFree;
    return Entry<NP_InitializeFunction>("NP_Initialize")(&Browser);
}

NPError TNpBrowserHost::Shutdown()
{
    return Entry<NP_ShutdownFunction>("NP_Shutdown")();
}

int TNpBrowserHost::Outstanding()
{
    return outstanding;
}

uint32_t TNpBrowserHost::LastAllocation()
{
    return lastAllocation;
}

intptr_t TNpBrowserHost::BrowserWindowProc(TNpWindow*, uint32_t, uintptr_t, intptr_t)
{
    ++MessagesToBrowser;
    return 0;
}
