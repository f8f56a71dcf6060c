#pragma once
#include "platform/com/ComServer.h"
#include "platform/com/Interfaces.h"

// The browser helper object: sited in a browser window, it listens to the window's
// navigation events and hands links the capture rules take to the program, cancelling
// those navigations.
class TIEWebgrip final : public TComObject<TIEWebgrip, IObjectWithSite, IDispatch> {
public:
    static constexpr CLSID Clsid = GuidLiteral("{5A1C0E7B-2D94-4F3A-9B61-C7E8D2F4A0B3}");
    static constexpr DISPID DISPID_BEFORENAVIGATE2 = 250;
    static constexpr DISPID DISPID_ONQUIT = 253;

    static HRESULT Create(const IID& iid, void** object);

    HRESULT QueryInterface(const IID& iid, void** object) override;

    HRESULT SetSite(IUnknown* site) override;
    HRESULT GetSite(const IID& iid, void** site) override;

    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(const IID& iid, const char16_t* const* names, uint32_t count, LCID locale,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID member, const IID& iid, LCID locale, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, uint32_t* argumentError) override;

private:
    friend TComObject;
    TIEWebgrip() = default;
    ~TIEWebgrip();
    HRESULT Connect(IUnknown* site);
    // Ends the event connection and lets go of the browser.
    void Disconnect();
    HRESULT BeforeNavigate2(const DISPPARAMS& params, uint32_t* argumentError);

    IWebBrowser2* browser = nullptr;
    IConnectionPoint* events = nullptr;
    uint32_t cookie = 0;
};
