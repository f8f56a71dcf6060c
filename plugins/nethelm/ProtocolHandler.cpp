/*
 * Implements a dispatch-only automation object. The constructor loads the library that sits beside
 * this one and looks up its URL-taking export. GetIDsOfNames maps the two member names to their
 * dispatch ids. Invoke checks the arguments with StringArguments, and for Initialize it passes the
 * URL to that export. Open is accepted and its argument checked, but nothing more is done for it.
 * With no library or no export, Initialize always answers 0.
 */
#include "plugins/nethelm/ProtocolHandler.h"

#include "platform/base/Guard.h"

#include <dlfcn.h>
#include <strings.h>

namespace {
// Arguments arrive last first.
constexpr uint32_t InitializeArguments = 2;
constexpr uint32_t OpenArguments = 1;

// Every argument must be a string; argumentError names the first that is not.
HRESULT StringArguments(const DISPPARAMS& params, uint32_t expected, std::string* texts, uint32_t* argumentError)
{
    // Named arguments are refused before the count is checked, so a call with both faults reports
    // DISP_E_NONAMEDARGS.
    if (params.cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    if (params.cArgs != expected || !params.rgvarg)
        return DISP_E_BADPARAMCOUNT;
    // rgvarg[0] is the last argument. For Initialize(protocol, url), i = 0 is the URL and lands in
    // texts[1], and i = 1 is the protocol and lands in texts[0].
    for (uint32_t i = 0; i < expected; ++i) {
        const auto text = VariantUtf8(params.rgvarg[i]);
        if (!text) {
            // The index reported is the rgvarg position, so it counts from the last argument.
            if (argumentError)
                *argumentError = i;
            return DISP_E_TYPEMISMATCH;
        }
        texts[expected - 1 - i] = *text;
    }
    return S_OK;
}
}

// The cut keeps the trailing slash: "/opt/lib/a.so" gives "/opt/lib/" followed by the sibling's
// file name, while a bare "a.so" gives "" and nothing is loaded.
std::string WebgripPathBeside(const std::string& libraryPath)
{
    const size_t slash = libraryPath.rfind('/');
    if (slash == std::string::npos)
        return {};
    return libraryPath.substr(0, slash + 1) + "Webgrip.so";
}

HRESULT TProtocolHandler::Create(const IID& iid, void** object)
{
    return HandOut(new TProtocolHandler, iid, object);
}

TProtocolHandler::TProtocolHandler()
{
    Guarded("constructor TProtocolHandler.Create", [&] {
        // ModulePath is given the address of a function in this file, so the folder searched is
        // the one of the library holding this code.
        const std::string library = WebgripPathBeside(ModulePath(reinterpret_cast<const void*>(&WebgripPathBeside)));
        if (library.empty())
            return;
        // RTLD_NOW resolves every symbol at load, so a library with unresolved symbols fails here
        // instead of at the first call. RTLD_LOCAL keeps its symbols out of the global namespace.
        webgripLibrary = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A failed dlopen or dlsym leaves catchUrlFunction null, which Initialize answers with 0.
        if (webgripLibrary)
            catchUrlFunction = reinterpret_cast<TCatchUrl>(dlsym(webgripLibrary, "CatchURLExport"));
    });
}

TProtocolHandler::~TProtocolHandler()
{
    if (webgripLibrary)
        dlclose(webgripLibrary);
}

HRESULT TProtocolHandler::QueryInterface(const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IProtocolHandler)
        return E_NOINTERFACE;
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

HRESULT TProtocolHandler::GetTypeInfoCount(uint32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT TProtocolHandler::GetTypeInfo(uint32_t, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT TProtocolHandler::GetIDsOfNames(const IID&, const char16_t* const* names, uint32_t count, LCID,
                                        DISPID* ids)
{
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    HRESULT result = S_OK;
    // Every id starts at -1, so a failed lookup leaves no stale ids behind.
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = -1;
    const std::string member = Utf8FromUtf16(names[0] ? names[0] : u"");
    // Names match without regard to ASCII case: "open" and "OPEN" both give DISPID_OPEN.
    if (strcasecmp(member.c_str(), "Initialize") == 0)
        ids[0] = DISPID_INITIALIZE;
    else if (strcasecmp(member.c_str(), "Open") == 0)
        ids[0] = DISPID_OPEN;
    else
        result = DISP_E_UNKNOWNNAME;
    // The members' parameters are passed by position only.
    return count > 1 ? DISP_E_UNKNOWNNAME : result;
}

HRESULT TProtocolHandler::Invoke(DISPID member, const IID&, LCID, uint16_t, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO*, uint32_t* argumentError)
{
    HRESULT outcome = S_OK;
    Guarded("function TProtocolHandler.Invoke: HResult", [&] {
        if (member != DISPID_INITIALIZE && member != DISPID_OPEN) {
            outcome = DISP_E_MEMBERNOTFOUND;
            return;
        }
        if (!params) {
            outcome = DISP_E_BADPARAMCOUNT;
            return;
        }
        // Sized for the larger of the two members; Open fills only texts[0].
        std::string texts[InitializeArguments];
        const uint32_t expected = member == DISPID_INITIALIZE ? InitializeArguments : OpenArguments;
        outcome = StringArguments(*params, expected, texts, argumentError);
        // Open ends here once its argument passed the check, returning S_OK and no result value.
        if (!Succeeded(outcome) || member == DISPID_OPEN)
            return;
        // texts[0] is the protocol and texts[1] the URL, in declaration order, because
        // StringArguments reversed the arguments.
        const int16_t taken = Initialize(texts[0], texts[1]);
        if (result) {
            // The caller's variant is cleared before it is overwritten, then set to a 16-bit
            // integer holding 1 or 0.
            VariantClear(result);
            result->vt = VT_I2;
            result->iVal = taken;
        }
    });
    return outcome;
}

int16_t TProtocolHandler::Initialize(const std::string&, const std::string& url)
{
    // Any nonzero answer from the export counts as taken: 5 gives 1 and 0 gives 0. The protocol
    // argument plays no part.
    return catchUrlFunction && catchUrlFunction(url.c_str()) != 0 ? 1 : 0;
}
