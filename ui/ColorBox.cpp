/*
 * Fills a combo box with the named colours. Each entry holds its stored value as item data and a
 * swatch icon, and a last "Custom..." entry holds no data. SetValue keeps the value in Current and
 * selects its entry; for a value not yet listed, it first adds a "Custom (#rrggbb)" entry before
 * "Custom...". A choice by the user goes through Chosen, which takes the entry's value or mixes
 * one in the colour dialog and then calls OnChange.
 */
#include "ui/ColorBox.h"

#include "platform/base/Guard.h"
#include "ui/ThemeColor.h"
#include "ui/translation/Translator.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace {
struct TNamedColor {
    uint32_t Value;
    const char* Name;
};

// Standard, extended and system colours, in the order a colour list shows them.
constexpr TNamedColor NamedColors[] = {
    {0x000000, "Black"}, {0x000080, "Maroon"}, {0x008000, "Green"}, {0x008080, "Olive"},
    {0x800000, "Navy"}, {0x800080, "Purple"}, {0x808000, "Teal"}, {0x808080, "Gray"},
    {0xC0C0C0, "Silver"}, {0x0000FF, "Red"}, {0x00FF00, "Lime"}, {0x00FFFF, "Yellow"},
    {0xFF0000, "Blue"}, {0xFF00FF, "Fuchsia"}, {0xFFFF00, "Aqua"}, {0xFFFFFF, "White"},
    {0xC0DCC0, "Money Green"}, {0xF0CAA6, "Sky Blue"}, {0xF0FBFF, "Cream"}, {0xA4A0A0, "Medium Gray"},
    {0x80000005, "Window Background"}, {0x80000008, "Window Text"}, {0x80000004, "Menu Background"},
    {0x80000007, "Menu Text"}, {0x8000000F, "Button Face"}, {0x80000012, "Button Text"},
    {0x8000000D, "Highlight"}, {0x8000000E, "Highlighted Text"}, {0x80000011, "Gray Text"},
    {0x80000010, "Button Shadow"}, {0x80000018, "Info Background"}, {0x80000017, "Info Text"},
};

QIcon Swatch(uint32_t value, const QPalette& palette)
{
    QPixmap picture(16, 16);
    // The fill is what StoredColor makes of the value under this palette. drawRect to 15,15 with a
    // one-pixel pen covers the outer pixels of the 16 by 16 picture.
    picture.fill(StoredColor(value, palette));
    QPainter painter(&picture);
    painter.setPen(palette.color(QPalette::Text));
    painter.drawRect(0, 0, 15, 15);
    return QIcon(picture);
}

QString CustomName(uint32_t value)
{
    // The hex part is worked out with the default palette.
    return Translate(QStringLiteral("Custom")) + QStringLiteral(" (")
        + StoredColor(value, QPalette()).name(QColor::HexRgb) + QLatin1Char(')');
}
}

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent)
{
    for (const TNamedColor& color : NamedColors)
        AddColor(color.Value, Translate(QString::fromLatin1(color.Name)));
    addItem(Translate(QStringLiteral("Custom...")));
    setMaxVisibleItems(16);
    SetValue(0);
    // activated comes only from the user, never from setCurrentIndex, so SetValue does not reach
    // Chosen or OnChange.
    connect(this, &QComboBox::activated, this, [this](int index) { Chosen(index); });
}

uint32_t TColorBox::Value() const
{
    return Current;
}

void TColorBox::SetValue(uint32_t value)
{
    Current = value;
    int index = IndexOf(value);
    // A value not yet listed gets its own entry once; later calls with the same value find that
    // entry.
    if (index < 0)
        index = AddColor(value, CustomName(value));
    setCurrentIndex(index);
}

int TColorBox::IndexOf(uint32_t value) const
{
    for (int i = 0; i < count(); ++i) {
        const QVariant data = itemData(i);
        // The first entry with the value wins. "Custom..." has no data and never matches.
        if (data.isValid() && data.toUInt() == value)
            return i;
    }
    return -1;
}

// Before "Custom...", which stays last.
int TColorBox::AddColor(uint32_t value, const QString& name)
{
    // While the constructor is still adding the named colours, "Custom..." is not there yet, so
    // the entry is appended.
    const int at = count() > 0 && !itemData(count() - 1).isValid() ? count() - 1 : count();
    insertItem(at, Swatch(value, palette()), name, QVariant::fromValue(value));
    return at;
}

void TColorBox::Chosen(int index)
{
    Guarded("procedure TColorBox.Select", [&] {
        const QVariant data = itemData(index);
        // Starting from Current means a cancelled dialog leaves the value as it was.
        uint32_t value = Current;
        if (data.isValid()) {
            value = data.toUInt();
        } else {
            const QColor mixed = QColorDialog::getColor(StoredColor(Current, palette()), this);
            if (mixed.isValid())
                value = uint32_t(mixed.red()) | uint32_t(mixed.green()) << 8 | uint32_t(mixed.blue()) << 16;
        }
        // This runs on every choice, a cancel included, and puts the box back on the current
        // colour instead of "Custom...". OnChange follows in both cases.
        SetValue(value);
        if (OnChange)
            OnChange();
    });
}
