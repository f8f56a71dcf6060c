/*
 * Implements the COM side of the fake browser. QueryInterface hands out the browser and container
 * interfaces, FindConnectionPoint hands out the single event point for DWebBrowserEvents2, and
 * Advise stores each sink's IDispatch under a rising cookie. Fire calls Invoke with
 * DISPATCH_METHOD on every stored sink, and BeforeNavigate2 and Quit build the argument lists for
 * two event numbers. The event point forwards its reference counting to the browser, so every
 * reference handed out anywhere shows up in References(). Sinks still advised when the browser is
 * destroyed are released by the event point's destructor.
 */
#include "tests/support/ComBrowserHost.h"

#include <map>

class TFakeBrowser::TEventPoint final : public IConnectionPoint {
public:
    explicit TEventPoint(TFakeBrowser& browser) : browser(browser) {}
    ~TEventPoint()
    {
        // Each sink still holds the reference QueryInterface added in Advise; only sinks never
        // unadvised reach this release.
        for (auto& [cookie, sink] : sinks)
            sink->Release();
    }

    HRESULT QueryInterface(const IID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IConnectionPoint)
            return E_NOINTERFACE;
        *object = static_cast<IConnectionPoint*>(this);
        // Because AddRef is forwarded, this counts on the browser.
        AddRef();
        return S_OK;
    }
    // Lives and dies with the browser; its references go to the browser's count.
    uint32_t AddRef() override { return browser.AddRef(); }
    uint32_t Release() override { return browser.Release(); }

    HRESULT GetConnectionInterface(IID* iid) override
    {
        if (!iid)
            return E_POINTER;
        *iid = DIID_DWebBrowserEvents2;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        if (!container)
            return E_POINTER;
        *container = &browser;
        browser.AddRef();
        return S_OK;
    }
    HRESULT Advise(IUnknown* sink, uint32_t* cookie) override
    {
        if (!sink || !cookie)
            return E_POINTER;
        IDispatch* events = nullptr;
        // The sink must answer the event interface. The IDispatch it returns keeps the reference
        // QueryInterface added until Unadvise or the destructor releases it.
        if (!Succeeded(sink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&events))) || !events)
            return CONNECT_E_CANNOTCONNECT;
        *cookie = ++lastCookie;
        // Cookies start at 1 and only rise, so a removed cookie is never reused, and Unadvise of
        // it returns CONNECT_E_NOCONNECTION.
        sinks[*cookie] = events;
        return S_OK;
    }
    HRESULT Unadvise(uint32_t cookie) override
    {
        const auto found = sinks.find(cookie);
        if (found == sinks.end())
            return CONNECT_E_NOCONNECTION;
        IDispatch* sink = found->second;
        sinks.erase(found);
        sink->Release();
        return S_OK;
    }

    std::map<uint32_t, IDispatch*> sinks;

private:
    TFakeBrowser& browser;
    uint32_t lastCookie = 0;
};

TFakeBrowser::TFakeBrowser() : events(new TEventPoint(*this)) {}

TFakeBrowser::~TFakeBrowser()
{
    delete events;
}

HRESULT TFakeBrowser::QueryInterface(const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // IUnknown and IDispatch both map to the IWebBrowser2 base, so the browser shows one identity
    // for IUnknown.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWebBrowser2)
        *object = static_cast<IWebBrowser2*>(this);
    else if (iid == IID_IConnectionPointContainer)
        *object = static_cast<IConnectionPointContainer*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT TFakeBrowser::FindConnectionPoint(const IID& iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    if (iid != DIID_DWebBrowserEvents2)
        return CONNECT_E_NOCONNECTION;
    *point = events;
    events->AddRef();
    return S_OK;
}

size_t TFakeBrowser::Sinks() const
{
    return events->sinks.size();
}

HRESULT TFakeBrowser::Fire(DISPID member, std::vector<VARIANT>& arguments)
{
    // DISPPARAMS takes its arguments in reverse order, which is why callers fill the vector last
    // argument first; there are no named arguments.
    DISPPARAMS params {arguments.data(), nullptr, uint32_t(arguments.size()), 0};
    // A sink may disconnect inside its event: walk a copy.
    const auto sinks = events->sinks;
    HRESULT result = S_OK;
    for (const auto& [cookie, sink] : sinks) {
        uint32_t argumentError = 0;
        const HRESULT answer =
            sink->Invoke(member, IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &argumentError);
        // Keeps the last failing HRESULT, and later successes do not overwrite it.
        if (!Succeeded(answer))
            result = answer;
    }
    return result;
}

TFakeBrowser::TNavigation TFakeBrowser::BeforeNavigate2(const std::string& url)
{
    // What the browser passes: the browser, then by-reference variants of URL, flags,
    // target frame, post data and headers, then the cancel flag by reference.
    VARIANT urlValue, flags, frame, postData, headers;
    urlValue.vt = VT_BSTR;
    urlValue.bstrVal = BstrFromUtf8(url);
    flags.vt = VT_I4;
    flags.lVal = 0;
    frame.vt = VT_BSTR;
    frame.bstrVal = BstrFromUtf8("");
    headers.vt = VT_BSTR;
    headers.bstrVal = BstrFromUtf8("");
    TNavigation navigation;
    // Index 6 holds the first argument (the browser) and index 0 the last (the cancel flag). That
    // is why byReference lists headers first: i=0 goes to arguments[1] and i=4, the URL, to
    // arguments[5].
    std::vector<VARIANT> arguments(7);
    arguments[6].vt = VT_DISPATCH;
    arguments[6].pdispVal = static_cast<IWebBrowser2*>(this);
    VARIANT* byReference[] = {&headers, &postData, &frame, &flags, &urlValue};
    for (int i = 0; i < 5; ++i) {
        arguments[size_t(i) + 1].vt = VT_VARIANT | VT_BYREF;
        arguments[size_t(i) + 1].pvarVal = byReference[i];
    }
    arguments[0].vt = VT_BOOL | VT_BYREF;
    // Sinks write their answer straight into navigation.Cancel through this pointer.
    arguments[0].pboolVal = &navigation.Cancel;
    // The sinks run inside Fire, so the strings are cleared and the cancel flag returned only
    // after every sink has answered.
    navigation.Result = Fire(250, arguments);
    for (VARIANT* value : byReference)
        VariantClear(value);
    return navigation;
}

void TFakeBrowser::Quit()
{
    // This event is fired with no arguments.
    std::vector<VARIANT> none;
    Fire(253, none);
}
