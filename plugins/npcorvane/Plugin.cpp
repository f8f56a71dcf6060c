// The plug-in's entry points and its function table. The plug-in never takes a
// stream's data: it hands the stream's URL to the program, ends the stream and shows
// a short notice in its window.
#include "platform/base/Guard.h"
#include "platform/com/ComServer.h"
#include "plugins/npcorvane/PluginInstance.h"
#include "plugins/npcorvane/VersionInfo.h"
#include "records/core/SettingsStore.h"
#include "webgrip/core/UrlHandOver.h"

#include <cstddef>
#include <new>

extern "C" {
NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs);
NPError NP_Initialize(NPNetscapeFuncs* browserFuncs);
NPError NP_Shutdown();
const char* NP_GetMIMEDescription();
const char* NP_GetVersionString(const char* name);
}

namespace {
// Set by NP_Initialize and cleared by NP_Shutdown. New refuses to create instances while it is
// null.
NPNetscapeFuncs* browser = nullptr;
// Remembers the table that NP_GetEntryPoints filled, so NP_Initialize can add the later entries.
// If NP_Initialize comes first, those entries stay unset.
NPPluginFuncs* plugin = nullptr;

// The browser's tables may be older (shorter) than ours: an entry is touched only when
// the table's size says it is there.
template <class Table>
bool Holds(const Table* table, size_t end)
{
    // With end = offsetof(urlnotify), a table whose size covers every entry before urlnotify
    // passes, even though urlnotify itself is not in it.
    return table->size >= end;
}

TPluginInstanceData* DataOf(NPP instance)
{
    return instance ? static_cast<TPluginInstanceData*>(instance->pdata) : nullptr;
}

int SendURL(const char* url)
{
    if (!url)
        return 0;
    // The program's path is read from the settings value "Path", with "" as both section and
    // default. The result is 1 only when the hand-over succeeds.
    return HandUrlToProgram(url, SettingsStore::ReadString("", "Path", "")) ? 1 : 0;
}

NPError New(NPMIMEType, NPP instance, uint16_t mode, int16_t, char*[], char*[], NPSavedData*)
{
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (!browser)
        return NPERR_GENERIC_ERROR;
    // The data comes from the browser's allocator and is built in place. Destroy must therefore
    // run the destructor explicitly and return the memory through memfree.
    void* memory = browser->memalloc(sizeof(TPluginInstanceData));
    if (!memory)
        return NPERR_OUT_OF_MEMORY_ERROR;
    auto* data = new (memory) TPluginInstanceData;
    data->Mode = mode;
    instance->pdata = data;
    return NPERR_NO_ERROR;
}

NPError Destroy(NPP instance, NPSavedData**)
{
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    // The window is detached before the data is destroyed, so the window procedure can no longer
    // reach the data through the window property.
    if (TPluginInstanceData* data = DataOf(instance)) {
        DetachWindow(*data);
        data->~TPluginInstanceData();
        if (browser)
            browser->memfree(data);
        instance->pdata = nullptr;
    }
    return NPERR_NO_ERROR;
}

NPError SetWindow(NPP instance, NPWindow* window)
{
    TPluginInstanceData* data = DataOf(instance);
    if (!data)
        return NPERR_INVALID_INSTANCE_ERROR;
    auto* handle = window ? static_cast<TNpWindow*>(window->window) : nullptr;
    // A repeated call for the window already taken over only repaints it and stores the new
    // NPWindow. Any other handle, or none, undoes the old takeover first.
    if (data->SubclassedWindow && handle == data->SubclassedWindow) {
        InvalidateWindow(handle, true);
        UpdateWindow(handle);
        data->Window = window;
        return NPERR_NO_ERROR;
    }
    DetachWindow(*data);
    data->Window = window;
    // A null handle leaves the instance with no window to paint in.
    if (handle)
        AttachWindow(*data, handle);
    return NPERR_NO_ERROR;
}

NPError NewStream(NPP instance, NPMIMEType, NPStream* stream, NPBool, uint16_t*)
{
    TPluginInstanceData* data = DataOf(instance);
    if (!data)
        return NPERR_INVALID_INSTANCE_ERROR;
    Guarded("function NPP_NewStream: NPError", [&] {
        // UrlSent becomes 1 or 0, and the repaint then shows or leaves out the notice. A stream
        // without a URL counts as not sent.
        data->UrlSent = SendURL(stream ? stream->url : nullptr);
        InvalidateWindow(data->SubclassedWindow, true);
    });
    // The stream is accepted even when the hand-over failed, because Write ends it either way.
    return NPERR_NO_ERROR;
}

NPError DestroyStream(NPP instance, NPStream*, NPReason)
{
    return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

void StreamAsFile(NPP, NPStream*, const char*) {}

int32_t WriteReady(NPP, NPStream*)
{
    // A large ready size lets the browser call Write right away, where the data is refused.
    return 0x0FFFFFFF;
}

// Refusing the data makes the browser end the stream and stop fetching.
int32_t Write(NPP, NPStream*, int32_t, int32_t, void*)
{
    return -1;
}

void Print(NPP, NPPrint* print)
{
    // In full-page mode, pluginPrinted false leaves the printing to the browser.
    if (print && print->mode == NP_FULL)
        print->print.fullPrint.pluginPrinted = false;
}

void UrlNotify(NPP, const char*, NPReason, void*) {}

// gnu::constructor runs this when the library is loaded, before any entry point can be called.
[[gnu::constructor]] void PinLibrary()
{
    // The settings hive stays open for the process; so does the library that opened it.
    PinModule(reinterpret_cast<const void*>(&NP_GetEntryPoints));
}
}

NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs)
{
    // Only the entries before urlnotify are required here. urlnotify and javaClass are added in
    // NP_Initialize, and only when the browser's minor version is above 8 and our table is full
    // size.
    if (!pluginFuncs || !Holds(pluginFuncs, offsetof(NPPluginFuncs, urlnotify)))
        return NPERR_INVALID_FUNCTABLE_ERROR;
    pluginFuncs->version = 9;
    pluginFuncs->newp = &New;
    pluginFuncs->destroy = &Destroy;
    pluginFuncs->setwindow = &SetWindow;
    pluginFuncs->newstream = &NewStream;
    pluginFuncs->destroystream = &DestroyStream;
    pluginFuncs->asfile = &StreamAsFile;
    pluginFuncs->writeready = &WriteReady;
    pluginFuncs->write = &Write;
    pluginFuncs->print = &Print;
    // No event handler is given, because painting goes through the window procedure set by
    // AttachWindow.
    pluginFuncs->event = nullptr;
    plugin = pluginFuncs;
    return NPERR_NO_ERROR;
}

NPError NP_Initialize(NPNetscapeFuncs* browserFuncs)
{
    // The browser's table must cover our whole struct, and both allocation entries must be set,
    // because New and Destroy call them without checking.
    if (!browserFuncs || !Holds(browserFuncs, sizeof(NPNetscapeFuncs)) || !browserFuncs->memalloc ||
        !browserFuncs->memfree)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    // Only major version 0 is accepted: version 0x0011 has major 0 and minor 17.
    if (NP_VERSION_MAJOR(browserFuncs->version) > 0)
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    browser = browserFuncs;
    if (NP_VERSION_MINOR(browserFuncs->version) > 8 && plugin && Holds(plugin, sizeof(NPPluginFuncs))) {
        plugin->urlnotify = &UrlNotify;
        plugin->javaClass = nullptr;
    }
    return NPERR_NO_ERROR;
}

NPError NP_Shutdown()
{
    // After this, New fails with NPERR_GENERIC_ERROR, and Destroy no longer returns instance
    // memory. The plugin table is kept.
    browser = nullptr;
    return NPERR_NO_ERROR;
}

const char* NP_GetMIMEDescription()
{
    // The pointer stays valid for the whole process, since it points into a function-local static.
    return PluginMimeDescription();
}

const char* NP_GetVersionString(const char* name)
{
    return PluginVersionString(name);
}
