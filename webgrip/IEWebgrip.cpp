/*
 * Implements the browser helper object as a COM object that the browser sites and that answers
 * dispatch calls. SetSite drives its life: each call first drops any earlier connection through
 * Disconnect. For a non-null site, Connect then obtains the browser, finds its navigation-event
 * connection point and advises this object's IDispatch. Invoke routes BeforeNavigate2 to the
 * capture decision and the quit event to Disconnect. The browser pointer, connection point and
 * advise cookie are held and cleared together, so Disconnect may run any number of times.
 */
#include "webgrip/IEWebgrip.h"

#include "platform/base/Guard.h"
#include "records/core/SettingsStore.h"
#include "webgrip/CatchUrl.h"

#include <algorithm>

namespace {
// The navigation events that need no action: they are answered, not refused.
bool IsQuietEvent(DISPID member)
{
    // Event identifiers answered with S_OK and otherwise ignored; any other unknown one gets
    // DISP_E_MEMBERNOTFOUND from Invoke.
    static constexpr DISPID Quiet[] = {102, 104, 105, 106, 108, 112, 113, 251, 252, 254, 255, 256, 257, 258,
                                       259, 260, 262, 263, 264, 265, 266, 267, 268, 269, 270};
    return std::find(std::begin(Quiet), std::end(Quiet), member) != std::end(Quiet);
}

template <class T>
void ReleaseAndClear(T*& pointer)
{
    if (pointer)
        pointer->Release();
    // Clearing after Release lets Disconnect run again, from SetSite, the quit event or the
    // destructor, without releasing twice.
    pointer = nullptr;
}

// BeforeNavigate2's arguments, last first: the cancel flag is rgvarg[0], the URL rgvarg[5].
constexpr uint32_t BeforeNavigate2Arguments = 7;
// Dispatch arguments are stored in reverse, so the first declared (the browser) is index 6, the
// URL 5 and the last (Cancel) 0.
constexpr uint32_t UrlArgument = 5;
constexpr uint32_t CancelArgument = 0;
}

HRESULT TIEWebgrip::Create(const IID& iid, void** object)
{
    return HandOut(new TIEWebgrip, iid, object);
}

TIEWebgrip::~TIEWebgrip()
{
    Guarded("destructor TIEWebgrip.Destroy", [&] { Disconnect(); });
}

HRESULT TIEWebgrip::QueryInterface(const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // IUnknown always comes through the same base, as COM requires one identity pointer per
    // object.
    if (iid == IID_IUnknown || iid == IID_IObjectWithSite)
        *object = static_cast<IObjectWithSite*>(this);
    else if (iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2)
        *object = static_cast<IDispatch*>(this);
    else
        return E_NOINTERFACE;
    // Each successful QueryInterface adds a reference the caller must release.
    AddRef();
    return S_OK;
}

HRESULT TIEWebgrip::SetSite(IUnknown* site)
{
    const TKeepAlive keep(static_cast<IObjectWithSite*>(this));
    HRESULT result = S_OK;
    Guarded("function TIEWebgrip.SetSite(const pUnkSite: IUnknown): HResult", [&] {
        // A host lets go of its helpers with a null site; keeping the browser past that
        // would hold it and us alive in a cycle.
        Disconnect();
        // A null site ends with S_OK and nothing held.
        if (site)
            result = Connect(site);
    });
    return result;
}

HRESULT TIEWebgrip::Connect(IUnknown* site)
{
    // The query stores straight into browser; a success that yields null also counts as missing.
    if (!Succeeded(site->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser))) || !browser)
        return E_NOINTERFACE;
    IConnectionPointContainer* container = nullptr;
    HRESULT result =
        browser->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (Succeeded(result) && container) {
        result = container->FindConnectionPoint(DIID_DWebBrowserEvents2, &events);
        // The container is needed only to find the connection point and is released at once.
        container->Release();
    }
    if (Succeeded(result) && events)
        result = events->Advise(static_cast<IDispatch*>(this), &cookie);
    // Any failure after the browser was obtained releases everything gathered so far; calls that
    // succeeded without giving a connection point report E_FAIL.
    if (!Succeeded(result) || !events) {
        Disconnect();
        return Succeeded(result) ? E_FAIL : result;
    }
    return S_OK;
}

void TIEWebgrip::Disconnect()
{
    // A cookie of 0 means no Advise succeeded, so there is nothing to undo; unadvising comes
    // before the connection point is released.
    if (events && cookie != 0)
        events->Unadvise(cookie);
    cookie = 0;
    ReleaseAndClear(events);
    ReleaseAndClear(browser);
}

HRESULT TIEWebgrip::GetSite(const IID&, void** site)
{
    // Always reports no site, even while a browser is held.
    if (!site)
        return E_POINTER;
    *site = nullptr;
    return S_OK;
}

HRESULT TIEWebgrip::GetTypeInfoCount(uint32_t* count)
{
    if (count)
        *count = 0;
    // Without type information, events still arrive by DISPID, so names and type info are not
    // needed.
    return E_NOTIMPL;
}

HRESULT TIEWebgrip::GetTypeInfo(uint32_t, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT TIEWebgrip::GetIDsOfNames(const IID&, const char16_t* const*, uint32_t, LCID, DISPID*)
{
    return E_NOTIMPL;
}

HRESULT TIEWebgrip::Invoke(DISPID member, const IID&, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                           uint32_t* argumentError)
{
    const TKeepAlive keep(static_cast<IObjectWithSite*>(this));
    HRESULT result = S_OK;
    Guarded("function TIEWebgrip.Invoke: HResult", [&] {
        if (member == DISPID_BEFORENAVIGATE2)
            result = params ? BeforeNavigate2(*params, argumentError) : DISP_E_BADPARAMCOUNT;
        else if (member == DISPID_ONQUIT)
            Disconnect();
        else if (!IsQuietEvent(member))
            result = DISP_E_MEMBERNOTFOUND;
    });
    return result;
}

HRESULT TIEWebgrip::BeforeNavigate2(const DISPPARAMS& params, uint32_t* argumentError)
{
    if (params.cArgs != BeforeNavigate2Arguments || !params.rgvarg)
        return DISP_E_BADPARAMCOUNT;
    // The flag must be a reference to a VARIANT_BOOL so the answer reaches the browser, and the
    // URL must convert to UTF-8.
    VARIANT_BOOL* cancel = VariantBoolReference(params.rgvarg[CancelArgument]);
    const std::optional<std::string> url = VariantUtf8(params.rgvarg[UrlArgument]);
    if (!cancel || !url) {
        if (argumentError)
            *argumentError = cancel ? UrlArgument : CancelArgument;
        return DISP_E_TYPEMISMATCH;
    }
    *cancel = VARIANT_FALSE;
    if (SettingsStore::ReadBool("Options", "IntegrateWithInternetExplorer", true) && CatchURL(*url))
        *cancel = VARIANT_TRUE;
    return S_OK;
}
