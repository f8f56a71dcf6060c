// The library's component entry points. There is no DllUnregisterServer: the
// registration stays when the integration is removed.
#include "platform/com/ComServer.h"
#include "plugins/nethelm/ProtocolHandler.h"

extern "C" HRESULT DllRegisterServer();

CORVANE_SERVE_ONE_CLASS(TProtocolHandler)

HRESULT DllRegisterServer()
{
    return RegisterLibraryServer(reinterpret_cast<const void*>(&DllRegisterServer),
                                 {TProtocolHandler::Clsid, "", "Apartment", TProtocolHandler::ProgId, "ProtocolHandler"});
}
