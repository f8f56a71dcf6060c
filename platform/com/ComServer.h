#pragma once
#include <functional>
#include "platform/com/Interfaces.h"

#include <atomic>
#include <optional>
#include <string>

// What an in-process server library needs: its own object and lock counts (each
// library links its own copy of this code, so the counts are per library), a
// reference count for its objects, a class factory, and self-registration over the
// hive's HKEY_CLASSES_ROOT.

namespace ComModule {
// True when no object of this library lives and no LockServer(true) is outstanding.
bool CanUnloadNow();
void AddLock();
void ReleaseLock();
}

// A reference count that also keeps the library's object count: a member of every
// object the library hands out, created at 1 for the caller of CreateInstance.
class TComReference {
public:
    TComReference();
    ~TComReference();
    TComReference(const TComReference&) = delete;
    TComReference& operator=(const TComReference&) = delete;

    uint32_t Add() { return ++count; }
    // The count left; the owner deletes itself at 0.
    uint32_t Drop() { return --count; }

private:
    std::atomic<uint32_t> count {1};
};

// AddRef and Release for every interface of a class of the library; the object is
// deleted with its last reference. Self declares TComObject a friend when its
// destructor is private.
template <class Self, class... Interfaces>
class TComObject : public Interfaces... {
public:
    uint32_t AddRef() override { return reference.Add(); }
    uint32_t Release() override
    {
        const uint32_t left = reference.Drop();
        if (left == 0)
            delete static_cast<Self*>(this);
        return left;
    }

protected:
    TComObject() = default;
    ~TComObject() = default;

private:
    TComReference reference;
};

// Makes a new object answering iid: S_OK with *object set (holding one reference),
// or an error with *object null.
using TCreateInstance = HRESULT (*)(const IID& iid, void** object);

// DllGetClassObject of a library serving one class: the class factory of served, made
// by create. CLASS_E_CLASSNOTAVAILABLE for any other class.
HRESULT GetClassObject(const CLSID* requested, const IID* iid, void** object, const CLSID& served,
                       TCreateInstance create);
// DllCanUnloadNow: S_OK when ComModule::CanUnloadNow(), else S_FALSE.
HRESULT CanUnloadServer();

// The entry points a library serving the one class ServedClass exports alike:
// DllGetClassObject, DllCanUnloadNow, and the pin that keeps it loaded (PinModule).
#define CORVANE_SERVE_ONE_CLASS(ServedClass)                                                         \
    extern "C" HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** object)         \
    {                                                                                                \
        return GetClassObject(clsid, iid, object, ServedClass::Clsid, &ServedClass::Create);         \
    }                                                                                                \
    extern "C" HRESULT DllCanUnloadNow() { return CanUnloadServer(); }                               \
    [[gnu::constructor]] static void PinServingLibrary()                                             \
    {                                                                                                \
        PinModule(reinterpret_cast<const void*>(&DllGetClassObject));                                \
    }

// Takes the new object's first reference from QueryInterface: releases the creator's
// reference, so a refused iid frees the object at once.
template <class T>
HRESULT HandOut(T* created, const IID& iid, void** object)
{
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
}

// Holds a reference for a scope: an object whose last outside reference goes during
// one of its own calls (an event sink disconnected inside its event) is freed only
// once that call has finished with it.
class TKeepAlive {
public:
    explicit TKeepAlive(IUnknown* object) : object(object) { object->AddRef(); }
    ~TKeepAlive() { object->Release(); }
    TKeepAlive(const TKeepAlive&) = delete;
    TKeepAlive& operator=(const TKeepAlive&) = delete;

private:
    IUnknown* object;
};

struct TServerRegistration {
    CLSID Clsid;
    std::string LibraryPath;
    std::string ThreadingModel; // "" writes none
    std::string ProgId;         // "" registers none
    std::string Description;
};

// CLSID\{clsid} (description), its InprocServer32 (library path, threading model)
// and, with a ProgID, ProgID\CLSID and CLSID\{clsid}\ProgID.
bool RegisterServer(const TServerRegistration& server);
// DllRegisterServer of the library that holds address: registers server at that
// library's path, then writes what more writes; S_OK only when all of it was written.
HRESULT RegisterLibraryServer(const void* address, TServerRegistration server, const std::function<bool()>& more = {});
// Removes CLSID\{clsid}, and the ProgID key while it still names this class.
bool UnregisterServer(const CLSID& clsid, const std::string& progId);

std::optional<CLSID> ClsidFromProgId(const std::string& progId);
// InprocServer32 of the class, or "" when it is not registered.
std::string InprocServerPath(const CLSID& clsid);

// The full path of the shared library that holds address (one of its functions).
std::string ModulePath(const void* address);
// Keeps the library that holds address loaded until the process ends. Its hive
// connection is process-wide and outlives every object, so unloading it would strand
// the connection and the memory behind it.
void PinModule(const void* address);
