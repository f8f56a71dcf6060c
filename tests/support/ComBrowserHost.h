#pragma once
#include "platform/com/Interfaces.h"

#include <string>
#include <vector>

// Plays the browser window a helper object is sited in: answers IWebBrowser2 and
// IConnectionPointContainer, keeps the sinks advised on its navigation-event
// connection point, and fires events at them with the arguments a browser passes.
// Its own reference count is checked by tests; it is created with one reference the
// test holds and must end at exactly that one.
class TFakeBrowser final : public IWebBrowser2, public IConnectionPointContainer {
public:
    TFakeBrowser();
    ~TFakeBrowser();

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; } // the test owns it; never deleted here

    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, const char16_t* const*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;

    // BeforeNavigate2 for url at every sink; what the sinks left in the cancel flag
    // (VARIANT_FALSE when none answered), or nothing when an Invoke failed.
    struct TNavigation {
        HRESULT Result = S_OK;
        VARIANT_BOOL Cancel = VARIANT_FALSE;
    };
    TNavigation BeforeNavigate2(const std::string& url);
    // Any event by its number, with the given arguments (last first).
    HRESULT Fire(DISPID member, std::vector<VARIANT>& arguments);
    void Quit();

    uint32_t References() const { return references; }
    size_t Sinks() const;

private:
    class TEventPoint;
    TEventPoint* events;
    uint32_t references = 1;
};
