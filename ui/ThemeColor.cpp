#include "ui/ThemeColor.h"

#include "records/Settings.h"

#include <algorithm>
#include <cmath>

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

namespace {
double Luminance(const QColor& color)
{
    const auto channel = [](float value) {
        return value <= 0.04045f ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
}

QColor Readable(QColor color, const QColor& background)
{
    constexpr double enough = 4.5; // what is asked of body text
    const QColor towards = Luminance(background) < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
    for (int step = 0; step < 10 && Contrast(color, background) < enough; ++step) {
        color = QColor::fromRgbF(color.redF() * 0.8f + towards.redF() * 0.2f,
                                 color.greenF() * 0.8f + towards.greenF() * 0.2f,
                                 color.blueF() * 0.8f + towards.blueF() * 0.2f);
    }
    return color;
}

QColor StatusTextColor(uint32_t value, const QPalette& palette, bool standardTheme)
{
    if (standardTheme && (value & 0x80FFFFFFu) == 0)
        return palette.color(QPalette::Active, QPalette::Text);
    // The themes' colours were chosen for a light background; on a dark one they are
    // made readable.
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor color = StoredColor(value, palette);
    return Luminance(base) < 0.5 ? Readable(color, base) : color;
}

bool IsStandardTheme()
{
    const int theme = Read(Setting::ColorTheme);
    return theme <= 0 || theme >= Setting::ColorThemeCount;
}

QPalette ThemedPalette(QPalette palette)
{
    if (!IsStandardTheme()) {
        const int theme = Read(Setting::ColorTheme);
        const QPalette desktop;
        palette.setColor(QPalette::Base,
                         StoredColor(uint32_t(Read(Setting::ThemeColor(theme, Setting::crBackground))), desktop));
    }
    return palette;
}
