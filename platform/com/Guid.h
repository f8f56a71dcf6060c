#pragma once
#include <cstdint>
#include <optional>
#include <string>

// A 128-bit interface or class identifier, laid out as the COM ABI lays it out.
struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
    bool operator==(const GUID&) const = default;
};
using IID = GUID;
using CLSID = GUID;

// "{5A1C0E7B-2D94-4F3A-9B61-C7E8D2F4A0B3}" (braces required, hex digits of either case).
std::optional<GUID> GuidFromString(const std::string& text);
// Upper-case hex in braces, as the registry keys carry it.
std::string GuidToString(const GUID& guid);

// Identifiers written in the source: GuidLiteral("{...}") of a malformed text is a
// compile-time error when used in a constexpr context.
constexpr GUID GuidLiteral(const char (&text)[39])
{
    auto hex = [&](int at, int digits) {
        uint32_t value = 0;
        for (int i = 0; i < digits; ++i) {
            const char c = text[at + i];
            const int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'            ? c - 'a' + 10
                : c >= 'A' && c <= 'F'            ? c - 'A' + 10
                                                  : throw "not a hex digit";
            value = value * 16 + uint32_t(digit);
        }
        return value;
    };
    GUID guid;
    guid.Data1 = hex(1, 8);
    guid.Data2 = uint16_t(hex(10, 4));
    guid.Data3 = uint16_t(hex(15, 4));
    guid.Data4[0] = uint8_t(hex(20, 2));
    guid.Data4[1] = uint8_t(hex(22, 2));
    for (int i = 0; i < 6; ++i)
        guid.Data4[2 + i] = uint8_t(hex(25 + 2 * i, 2));
    return guid;
}
