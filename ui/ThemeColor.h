#pragma once
#include <QColor>
#include <QPalette>
#include <cstdint>

// Colours as the settings store them: 0x00BBGGRR, or 0x80000000 plus the index of one
// of the desktop's system colours, which becomes the matching role of palette.
QColor StoredColor(uint32_t value, const QPalette& palette);

// color, moved towards white on a dark background or black on a light one until the
// two differ enough to read (a contrast ratio of 4.5).
QColor Readable(QColor color, const QColor& background);

// A download's text colour in the list (GetStatusColor's value) on the palette's base.
// In the standard theme black stands for "the text colour"; on a dark base any colour
// hard to read there (olive, navy) is made readable.
QColor StatusTextColor(uint32_t value, const QPalette& palette, bool standardTheme);

// The colour theme chosen in the settings, read now: whether it is the standard one
// (the desktop's own background) and palette with its background as the base colour.
bool IsStandardTheme();
QPalette ThemedPalette(QPalette palette);
