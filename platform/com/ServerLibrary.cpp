#include "platform/com/ServerLibrary.h"

#include "platform/com/ComServer.h"

#include <dlfcn.h>

TServerLibrary::~TServerLibrary()
{
    Unload();
}

bool TServerLibrary::Load(const std::string& path)
{
    Unload();
    error.clear();
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = reason ? reason : "cannot load " + path;
        return false;
    }
    getClassObject = reinterpret_cast<DllGetClassObjectFunction>(dlsym(handle, "DllGetClassObject"));
    if (!getClassObject) {
        error = path + " exports no DllGetClassObject";
        Unload();
        return false;
    }
    return true;
}

bool TServerLibrary::LoadRegistered(const CLSID& clsid)
{
    const std::string path = InprocServerPath(clsid);
    if (path.empty()) {
        error = GuidToString(clsid) + " is not registered";
        return false;
    }
    return Load(path);
}

HRESULT TServerLibrary::CreateInstance(const CLSID& clsid, const IID& iid, void** object) const
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!getClassObject)
        return REGDB_E_CLASSNOTREG;
    IClassFactory* factory = nullptr;
    HRESULT result = getClassObject(&clsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (!Succeeded(result) || !factory)
        return Succeeded(result) ? E_UNEXPECTED : result;
    result = factory->CreateInstance(nullptr, iid, object);
    factory->Release();
    return result;
}

HRESULT TServerLibrary::CanUnloadNow() const
{
    const auto canUnload = reinterpret_cast<DllCanUnloadNowFunction>(Symbol("DllCanUnloadNow"));
    return canUnload ? canUnload() : E_FAIL;
}

void* TServerLibrary::Symbol(const char* name) const
{
    return handle ? dlsym(handle, name) : nullptr;
}

void TServerLibrary::Unload()
{
    if (handle)
        dlclose(handle);
    handle = nullptr;
    getClassObject = nullptr;
}
