#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class IUnknown;
class IDispatch;

// Automation strings: UTF-16 text preceded by its length in bytes (32-bit) and
// followed by a NUL; the pointer points at the text. Null stands for "".
using BSTR = char16_t*;

BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
BSTR SysAllocString(const char16_t* text);
void SysFreeString(BSTR text);
uint32_t SysStringLen(const BSTR text);

// UTF-8 <-> UTF-16. A byte sequence that is no UTF-8, or an unpaired surrogate, comes
// out as U+FFFD: never as a narrow code page's guess.
BSTR BstrFromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);
std::string Utf8FromBstr(const BSTR text);

using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI4 = 19,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

// A tagged value as Invoke passes it. A by-reference value (VT_BYREF | type) points at
// the caller's storage.
struct VARIANT {
    uint16_t vt = VT_EMPTY;
    uint16_t reserved[3] = {};
    union {
        int16_t iVal;
        int32_t lVal;
        uint32_t ulVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        VARIANT* pvarVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        int32_t* plVal;
        void* byref;
    };
    VARIANT() : byref(nullptr) {}
};

void VariantInit(VARIANT* value);
// Frees what the value owns (a string, a reference on an interface) and empties it.
void VariantClear(VARIANT* value);

// The text of a string argument, looking through by-reference strings and variants
// (browsers pass the URL as a variant by reference); nothing for anything else.
std::optional<std::string> VariantUtf8(const VARIANT& value);
// The VT_BOOL a by-reference boolean argument points at (directly or through a
// variant), or null when the argument is no such thing.
VARIANT_BOOL* VariantBoolReference(const VARIANT& value);
