#include "platform/com/Variant.h"

#include "platform/com/Interfaces.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr char32_t Replacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// One code point from text at `at` (advanced past it); Replacement for a malformed,
// overlong or surrogate sequence, which then consumes one byte.
char32_t NextCodePoint(std::string_view text, size_t& at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 1) {
        ++at;
        return lead;
    }
    if (length == 0 || at + size_t(length) > text.size()) {
        ++at;
        return Replacement;
    }
    char32_t c = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((byte(at + size_t(i)) & 0xC0) != 0x80) {
            ++at;
            return Replacement;
        }
        c = (c << 6) | (byte(at + size_t(i)) & 0x3F);
    }
    static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < Smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++at;
        return Replacement;
    }
    at += size_t(length);
    return c;
}
}

BSTR SysAllocStringLen(const char16_t* text, uint32_t length)
{
    if (length > (UINT32_MAX - 8) / 2)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + (size_t(length) + 1) * sizeof(char16_t)));
    if (!block)
        return nullptr;
    const uint32_t bytes = length * uint32_t(sizeof(char16_t));
    std::memcpy(block, &bytes, sizeof bytes);
    auto* chars = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = u'\0';
    return chars;
}

BSTR SysAllocString(const char16_t* text)
{
    return text ? SysAllocStringLen(text, uint32_t(std::char_traits<char16_t>::length(text))) : nullptr;
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

uint32_t SysStringLen(const BSTR text)
{
    if (!text)
        return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof(uint32_t), sizeof bytes);
    return bytes / uint32_t(sizeof(char16_t));
}

BSTR BstrFromUtf8(std::string_view text)
{
    std::u16string wide;
    wide.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const char32_t c = NextCodePoint(text, at);
        if (c < 0x10000) {
            wide += char16_t(c);
        } else {
            wide += char16_t(0xD800 + ((c - 0x10000) >> 10));
            wide += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return SysAllocStringLen(wide.data(), uint32_t(wide.size()));
}

std::string Utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendUtf8(out, Replacement);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::string Utf8FromBstr(const BSTR text)
{
    return Utf8FromUtf16(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

void VariantInit(VARIANT* value)
{
    value->vt = VT_EMPTY;
    value->byref = nullptr;
}

void VariantClear(VARIANT* value)
{
    if (!value)
        return;
    switch (value->vt) {
    case VT_BSTR:
        SysFreeString(value->bstrVal);
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (value->punkVal)
            value->punkVal->Release();
        break;
    default:
        break;
    }
    VariantInit(value);
}

std::optional<std::string> VariantUtf8(const VARIANT& value)
{
    switch (value.vt) {
    case VT_BSTR:
        return Utf8FromBstr(value.bstrVal);
    case VT_BSTR | VT_BYREF:
        return value.pbstrVal ? std::optional(Utf8FromBstr(*value.pbstrVal)) : std::nullopt;
    case VT_VARIANT | VT_BYREF:
        // One level only: a variant pointing at itself must not recurse forever.
        if (value.pvarVal && value.pvarVal->vt == VT_BSTR)
            return Utf8FromBstr(value.pvarVal->bstrVal);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

VARIANT_BOOL* VariantBoolReference(const VARIANT& value)
{
    if (value.vt == (VT_BOOL | VT_BYREF))
        return value.pboolVal;
    if (value.vt == (VT_VARIANT | VT_BYREF) && value.pvarVal && value.pvarVal->vt == (VT_BOOL | VT_BYREF))
        return value.pvarVal->pboolVal;
    return nullptr;
}
