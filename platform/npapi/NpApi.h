#pragma once
#include <cstdint>

// The browser plug-in interface between a browser and a plug-in library: the
// instance and stream records, the two function tables and the error codes. The
// plug-in exports NP_GetEntryPoints, NP_Initialize, NP_Shutdown and
// NP_GetMIMEDescription (extern "C", these names).

using NPError = int16_t;
using NPBool = uint8_t;
using NPReason = int16_t;
using NPMIMEType = char*;

constexpr NPError NPERR_NO_ERROR = 0;
constexpr NPError NPERR_GENERIC_ERROR = 1;
constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
constexpr NPError NPERR_INCOMPATIBLE_VERSION_ERROR = 8;

// The version field: major in the high byte, minor in the low byte.
constexpr uint16_t NP_VERSION_MAJOR(uint16_t version) { return version >> 8; }
constexpr uint16_t NP_VERSION_MINOR(uint16_t version) { return version & 0xFF; }

// Instance modes given to NPP_New; NPP_Print's full-page mode.
constexpr uint16_t NP_EMBED = 1;
constexpr uint16_t NP_FULL = 2;

// Stream types a plug-in may ask for in NPP_NewStream.
constexpr uint16_t NP_NORMAL = 1;
constexpr uint16_t NP_ASFILE = 3;

// One plug-in instance: pdata is the plug-in's, ndata the browser's.
struct NPP_t {
    void* pdata = nullptr;
    void* ndata = nullptr;
};
using NPP = NPP_t*;

struct NPStream {
    void* pdata = nullptr;
    void* ndata = nullptr;
    const char* url = nullptr;
    uint32_t end = 0;
    uint32_t lastmodified = 0;
    void* notifyData = nullptr;
    const char* headers = nullptr;
};

struct NPSavedData {
    int32_t len = 0;
    void* buf = nullptr;
};

struct NPRect {
    uint16_t top = 0, left = 0, bottom = 0, right = 0;
};

// The browser's window record for an instance; window is the handle of the native
// window (a TNpWindow* here).
struct NPWindow {
    void* window = nullptr;
    int32_t x = 0, y = 0;
    uint32_t width = 0, height = 0;
    NPRect clipRect;
    void* ws_info = nullptr;
    int32_t type = 1;
};

struct NPFullPrint {
    NPBool pluginPrinted = 0;
    NPBool printOne = 0;
    void* platformPrint = nullptr;
};

struct NPEmbedPrint {
    NPWindow window;
    void* platformPrint = nullptr;
};

struct NPPrint {
    uint16_t mode = 0;
    union {
        NPFullPrint fullPrint;
        NPEmbedPrint embedPrint;
    } print {};
};

extern "C" {
using NPP_NewProcPtr = NPError (*)(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                                   char* argv[], NPSavedData* saved);
using NPP_DestroyProcPtr = NPError (*)(NPP instance, NPSavedData** save);
using NPP_SetWindowProcPtr = NPError (*)(NPP instance, NPWindow* window);
using NPP_NewStreamProcPtr = NPError (*)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                         uint16_t* streamType);
using NPP_DestroyStreamProcPtr = NPError (*)(NPP instance, NPStream* stream, NPReason reason);
using NPP_StreamAsFileProcPtr = void (*)(NPP instance, NPStream* stream, const char* fileName);
using NPP_WriteReadyProcPtr = int32_t (*)(NPP instance, NPStream* stream);
using NPP_WriteProcPtr = int32_t (*)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
using NPP_PrintProcPtr = void (*)(NPP instance, NPPrint* print);
using NPP_HandleEventProcPtr = int16_t (*)(NPP instance, void* event);
using NPP_URLNotifyProcPtr = void (*)(NPP instance, const char* url, NPReason reason, void* notifyData);

using NPN_MemAllocProcPtr = void* (*)(uint32_t size);
using NPN_MemFreeProcPtr = void (*)(void* pointer);
}

// Filled by the plug-in in NP_GetEntryPoints.
struct NPPluginFuncs {
    uint16_t size = 0;
    uint16_t version = 0;
    NPP_NewProcPtr newp = nullptr;
    NPP_DestroyProcPtr destroy = nullptr;
    NPP_SetWindowProcPtr setwindow = nullptr;
    NPP_NewStreamProcPtr newstream = nullptr;
    NPP_DestroyStreamProcPtr destroystream = nullptr;
    NPP_StreamAsFileProcPtr asfile = nullptr;
    NPP_WriteReadyProcPtr writeready = nullptr;
    NPP_WriteProcPtr write = nullptr;
    NPP_PrintProcPtr print = nullptr;
    NPP_HandleEventProcPtr event = nullptr;
    NPP_URLNotifyProcPtr urlnotify = nullptr;
    void* javaClass = nullptr;
};

// The browser's services, given to NP_Initialize; only what plug-ins here call.
struct NPNetscapeFuncs {
    uint16_t size = 0;
    uint16_t version = 0;
    NPN_MemAllocProcPtr memalloc = nullptr;
    NPN_MemFreeProcPtr memfree = nullptr;
};

extern "C" {
using NP_GetEntryPointsFunction = NPError (*)(NPPluginFuncs* pluginFuncs);
using NP_InitializeFunction = NPError (*)(NPNetscapeFuncs* browserFuncs);
using NP_ShutdownFunction = NPError (*)();
using NP_GetMIMEDescriptionFunction = const char* (*)();
// One string of the plug-in's version information ("MIMEType", "FileExtents",
// "FileDescription", ...), or null.
using NP_GetVersionStringFunction = const char* (*)(const char* name);
}
