// The library's exports: the component entry points, the hand-over functions the
// protocol handler and hosts call, and the host's key-state hook.
#include "platform/base/Guard.h"
#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"
#include "records/core/SettingsStore.h"
#include "webgrip/CatchUrl.h"
#include "webgrip/IEWebgrip.h"
#include "webgrip/core/UrlHandOver.h"

extern "C" {
// Declared inside extern "C" so the exports keep unmangled names for lookup by the loader and
// hosts.
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
bool SendURLToCorvane(const char* url);
int32_t CatchURLExport(const char* url);
void WebgripSetKeyStateSource(TKeyStateSource source);
}

namespace {
std::string HelperObjectKey()
{
    // A key named by the class id under this machine-wide path is what lists a browser helper
    // object for the browser to load.
    return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\" +
           GuidToString(TIEWebgrip::Clsid);
}
}

CORVANE_SERVE_ONE_CLASS(TIEWebgrip)

HRESULT DllRegisterServer()
{
    // Registers the class with the "Apartment" threading model; the lambda adds the helper key as
    // an extra step.
    return RegisterLibraryServer(reinterpret_cast<const void*>(&DllRegisterServer),
                                 {TIEWebgrip::Clsid, "", "Apartment", "", ""},
                                 [] { return TRegistry(HKEY_LOCAL_MACHINE).CreateKey(HelperObjectKey()); });
}

HRESULT DllUnregisterServer()
{
    HRESULT result = SELFREG_E_CLASS;
    Guarded("function DllUnregisterServer: HResult", [&] {
        TRegistry machine(HKEY_LOCAL_MACHINE);
        // helperGone is true when the key was deleted or was not there, so unregistering twice
        // still succeeds.
        const bool helperGone = machine.DeleteKey(HelperObjectKey()) || !machine.KeyExists(HelperObjectKey());
        // S_OK needs both the class entries and the helper key gone; otherwise SELFREG_E_CLASS
        // stays.
        if (UnregisterServer(TIEWebgrip::Clsid, "") && helperGone)
            result = S_OK;
    });
    return result;
}

bool SendURLToCorvane(const char* url)
{
    bool sent = false;
    Guarded("function SendURLToCorvane(URL: PChar): boolean", [&] {
        // Goes straight to the hand-over, skipping capture rules, key state and integration
        // options; a null URL gives false.
        if (url)
            sent = HandUrlToProgram(url, SettingsStore::ReadString("", "Path", ""));
    });
    return sent;
}

int32_t CatchURLExport(const char* url)
{
    int32_t caught = 0;
    Guarded("function CatchURLExport(URL: PChar): integer", [&] {
        // Gated by its own option, on when unset; returns 1 or 0 as a fixed-size integer for C
        // callers.
        if (url && SettingsStore::ReadBool("Options", "IntegrateWithNetscape", true))
            caught = CatchURL(url) ? 1 : 0;
    });
    return caught;
}

void WebgripSetKeyStateSource(TKeyStateSource source)
{
    SetKeyStateSource(source);
}
