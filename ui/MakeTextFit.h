#pragma once
#include <QString>

class QFontMetrics;

// text as it fits into width pixels in that font: whole when it fits with room for
// "..." to spare, else its longest beginning that fits followed by "...". The room for
// "..." is always kept, so a text that fits only without it is shortened too; when not
// even "..." fits, "..." alone. An empty text stays empty.
QString MakeTextFit(const QString& text, int width, const QFontMetrics& metrics);
