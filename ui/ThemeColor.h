#pragma once
#include <QColor>
#include <QPalette>
#include <cstdint>

// Colours as the settings store them: 0x00BBGGRR, or 0x80000000 plus the index of one
// of the desktop's system colours, which becomes the matching role of palette.
QColor StoredColor(uint32_t value, const QPalette& palette);

// A download's text colour in the list (GetStatusColor's value). In the standard theme
// black stands for "the text colour", so a dark palette keeps the text readable.
QColor StatusTextColor(uint32_t value, const QPalette& palette, bool standardTheme);
