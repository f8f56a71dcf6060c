#include "ui/ThemeColor.h"

namespace {
constexpr uint32_t SystemColorFlag = 0x80000000u;

// The system colour indices the themes and dialogs use, by their palette roles.
QPalette::ColorRole SystemColorRole(uint32_t index)
{
    switch (index) {
    case 5: // window background
    case 4: // menu
    case 24: // tooltip background
        return QPalette::Base;
    case 7: // menu text
    case 8: // window text
    case 9: // caption text
    case 23: // tooltip text
        return QPalette::Text;
    case 13:
        return QPalette::Highlight;
    case 14:
        return QPalette::HighlightedText;
    case 15: // button face
    case 22: // 3D light
        return QPalette::Button;
    case 16: // button shadow
    case 10: // active border
    case 11: // inactive border
        return QPalette::Mid;
    case 21:
        return QPalette::Shadow;
    case 18:
        return QPalette::ButtonText;
    case 20:
        return QPalette::Light;
    case 26: // hot-tracked item
        return QPalette::Link;
    case 17: // grey text
        return QPalette::PlaceholderText;
    default:
        return QPalette::Window;
    }
}
}

QColor StoredColor(uint32_t value, const QPalette& palette)
{
    if (value & SystemColorFlag) {
        const uint32_t index = value & 0xFFu;
        if (index == 17) // grey text: the disabled text of the palette
            return palette.color(QPalette::Disabled, QPalette::Text);
        return palette.color(QPalette::Active, SystemColorRole(index));
    }
    return QColor(int(value & 0xFFu), int((value >> 8) & 0xFFu), int((value >> 16) & 0xFFu));
}

QColor StatusTextColor(uint32_t value, const QPalette& palette, bool standardTheme)
{
    if (standardTheme && (value & 0x80FFFFFFu) == 0)
        return palette.color(QPalette::Active, QPalette::Text);
    return StoredColor(value, palette);
}
