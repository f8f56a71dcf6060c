/*
 * Supports an in-process server. Per-library counts of live objects and server locks decide
 * whether the library may unload, a class factory wraps one creation function, and registration
 * writes and removes the class's keys under HKEY_CLASSES_ROOT. Each entry point starts from a
 * failure result and sets success only inside the body it passes to Guarded.
 */
#include "platform/com/ComServer.h"

#include "platform/base/Guard.h"
#include "platform/registry/Registry.h"

#include <dlfcn.h>
#include <filesystem>

namespace {
// Changed only by TComReference's constructor and destructor, so it counts objects, not
// references.
std::atomic<int> liveObjects {0};
std::atomic<int> locks {0};

const std::string ClassesKey = "CLSID\\";

class TClassFactory final : public TComObject<TClassFactory, IClassFactory> {
public:
    explicit TClassFactory(TCreateInstance create) : create(create) {}

    HRESULT QueryInterface(const IID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Aggregation is not supported, so an outer object is refused before create runs.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        HRESULT result = E_UNEXPECTED;
        Guarded("function TClassFactory.CreateInstance: HResult", [&] { result = create(iid, object); });
        return result;
    }
    HRESULT LockServer(bool lock) override
    {
        // Keeps CanUnloadNow false while any lock is held.
        lock ? ComModule::AddLock() : ComModule::ReleaseLock();
        return S_OK;
    }

private:
    TCreateInstance create;
};
}

namespace ComModule {
bool CanUnloadNow()
{
    return liveObjects == 0 && locks == 0;
}

void AddLock()
{
    ++locks;
}

void ReleaseLock()
{
    // A host that unlocks more than it locked must not wrap the count around.
    int held = locks.load();
    // On failure compare_exchange_weak reloads held, so the loop retries with the current count
    // and stops at 0 instead of going negative.
    while (held > 0 && !locks.compare_exchange_weak(held, held - 1)) {
    }
}
}

TComReference::TComReference()
{
    ++liveObjects;
}

TComReference::~TComReference()
{
    --liveObjects;
}

HRESULT GetClassObject(const CLSID* requested, const IID* iid, void** object, const CLSID& served,
                       TCreateInstance create)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!requested || !iid)
        return E_INVALIDARG;
    if (*requested != served)
        return CLASS_E_CLASSNOTAVAILABLE;
    HRESULT result = E_OUTOFMEMORY;
    // result stays E_OUTOFMEMORY unless HandOut's answer is stored.
    Guarded("function DllGetClassObject: HResult", [&] { result = HandOut(new TClassFactory(create), *iid, object); });
    return result;
}

HRESULT CanUnloadServer()
{
    return ComModule::CanUnloadNow() ? S_OK : S_FALSE;
}

bool RegisterServer(const TServerRegistration& server)
{
    bool done = false;
    Guarded("function RegisterServer: boolean", [&] {
        TRegistry reg(HKEY_CLASSES_ROOT);
        const std::string classKey = ClassesKey + GuidToString(server.Clsid);
        // OpenKey with true creates the key, and the unnamed value holds the description. The &&
        // chain stops at the first failed open or write, so each step runs only after the previous
        // ones succeeded.
        done = reg.OpenKey(classKey, true) && reg.WriteString("", server.Description);
        if (done && !server.ProgId.empty())
            done = reg.OpenKey(classKey + "\\ProgID", true) && reg.WriteString("", server.ProgId) &&
                   reg.OpenKey(server.ProgId + "\\CLSID", true) && reg.WriteString("", GuidToString(server.Clsid));
        // Written with or without a ProgID, but only once every earlier key succeeded.
        done = done && reg.OpenKey(classKey + "\\InprocServer32", true) && reg.WriteString("", server.LibraryPath);
        if (done && !server.ThreadingModel.empty())
            done = reg.WriteString("ThreadingModel", server.ThreadingModel);
    });
    return done;
}

bool UnregisterServer(const CLSID& clsid, const std::string& progId)
{
    bool done = false;
    Guarded("function UnregisterServer: boolean", [&] {
        TRegistry reg(HKEY_CLASSES_ROOT);
        if (!progId.empty() && ClsidFromProgId(progId) == clsid)
            reg.DeleteKey(progId);
        const std::string classKey = ClassesKey + GuidToString(clsid);
        // A key that is already gone counts as unregistered, so unregistering twice still
        // succeeds.
        done = reg.DeleteKey(classKey) || !reg.KeyExists(classKey);
    });
    return done;
}

std::optional<CLSID> ClsidFromProgId(const std::string& progId)
{
    std::optional<CLSID> clsid;
    Guarded("function CLSIDFromProgID: HResult", [&] {
        if (progId.empty())
            return;
        if (const auto text = TRegistry(HKEY_CLASSES_ROOT).ReadValueAt(progId + "\\CLSID", ""))
            if (const auto value = text->AsString())
                clsid = GuidFromString(*value);
    });
    return clsid;
}

std::string InprocServerPath(const CLSID& clsid)
{
    std::string path;
    Guarded("function InprocServerPath: string", [&] {
        const auto value =
            TRegistry(HKEY_CLASSES_ROOT).ReadValueAt(ClassesKey + GuidToString(clsid) + "\\InprocServer32", "");
        if (value)
            path = value->AsString().value_or("");
    });
    return path;
}

std::string ModulePath(const void* address)
{
    Dl_info info {};
    // dladdr finds the loaded object that holds address; no match, or no file name, gives an empty
    // path.
    if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return {};
    std::error_code error;
    // weakly_canonical resolves symlinks and relative parts; on error the name dladdr gave is
    // returned as it is.
    const std::filesystem::path full = std::filesystem::weakly_canonical(info.dli_fname, error);
    return error ? std::string(info.dli_fname) : full.string();
}

void PinModule(const void* address)
{
    const std::string path = ModulePath(address);
    if (path.empty())
        return;
    // Adds RTLD_NODELETE to the library already loaded; the reference it takes is
    // never given back.
    dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

HRESULT RegisterLibraryServer(const void* address, TServerRegistration server, const std::function<bool()>& more)
{
    HRESULT result = SELFREG_E_CLASS;
    Guarded("function DllRegisterServer: HResult", [&] {
        server.LibraryPath = ModulePath(address);
        // more runs only after the class keys were written; an empty path, a failed registration
        // or false from more leaves SELFREG_E_CLASS.
        if (!server.LibraryPath.empty() && RegisterServer(server) && (!more || more()))
            result = S_OK;
    });
    return result;
}
