#include "platform/com/Guid.h"

#include <cstdio>

std::optional<GUID> GuidFromString(const std::string& text)
{
    static constexpr char Pattern[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    if (text.size() != sizeof(Pattern) - 1)
        return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (Pattern[i] == 'x' ? !hex : c != Pattern[i])
            return std::nullopt;
    }
    char literal[39];
    text.copy(literal, 38);
    literal[38] = '\0';
    return GuidLiteral(literal);
}

std::string GuidToString(const GUID& g)
{
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}
