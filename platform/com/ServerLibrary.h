#pragma once
#include "platform/com/Interfaces.h"

#include <string>

// The host's side of an in-process server: loads the library, creates objects through
// its class factory, asks whether it may be unloaded. Unloads it when destroyed, so
// every object made from it must be released first.
class TServerLibrary {
public:
    TServerLibrary() = default;
    ~TServerLibrary();
    TServerLibrary(const TServerLibrary&) = delete;
    TServerLibrary& operator=(const TServerLibrary&) = delete;

    // False, with the reason in Error(), when the file cannot be loaded or lacks
    // DllGetClassObject.
    bool Load(const std::string& path);
    // Loads the library the hive names for the class (HKEY_CLASSES_ROOT).
    bool LoadRegistered(const CLSID& clsid);
    bool Loaded() const { return handle != nullptr; }
    const std::string& Error() const { return error; }

    HRESULT CreateInstance(const CLSID& clsid, const IID& iid, void** object) const;
    // S_OK, S_FALSE, or E_FAIL when the library exports no DllCanUnloadNow.
    HRESULT CanUnloadNow() const;
    // Any export, by name; null when absent.
    void* Symbol(const char* name) const;
    template <class F>
    F Entry(const char* name) const
    {
        return reinterpret_cast<F>(Symbol(name));
    }
    void Unload();

private:
    void* handle = nullptr;
    DllGetClassObjectFunction getClassObject = nullptr;
    std::string error;
};
