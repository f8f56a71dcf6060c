// The library's component entry points. There is no DllUnregisterServer: the
// registration stays when the integration is removed.
#include "platform/base/Guard.h"
#include "platform/com/ComServer.h"
#include "plugins/nethelm/ProtocolHandler.h"

extern "C" {
HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** object);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
}

namespace {
// The settings hive stays open for the process; so does the library that opened it.
[[gnu::constructor]] void PinLibrary()
{
    PinModule(reinterpret_cast<const void*>(&DllGetClassObject));
}
}

HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** object)
{
    return GetClassObject(clsid, iid, object, TProtocolHandler::Clsid, &TProtocolHandler::Create);
}

HRESULT DllCanUnloadNow()
{
    return CanUnloadServer();
}

HRESULT DllRegisterServer()
{
    HRESULT result = SELFREG_E_CLASS;
    Guarded("function DllRegisterServer: HResult", [&] {
        const std::string path = ModulePath(reinterpret_cast<const void*>(&DllRegisterServer));
        if (!path.empty() &&
            RegisterServer({TProtocolHandler::Clsid, path, "Apartment", TProtocolHandler::ProgId, "ProtocolHandler"}))
            result = S_OK;
    });
    return result;
}
