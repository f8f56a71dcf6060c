#include "ui/MakeTextFit.h"

#include <QFontMetrics>

QString MakeTextFit(const QString& text, int width, const QFontMetrics& metrics)
{
    static const QString Dots = QStringLiteral("...");
    const int room = width - metrics.horizontalAdvance(Dots);
    if (text.isEmpty() || metrics.horizontalAdvance(text) < room)
        return text;
    // The longest beginning that fits, found by halving rather than by dropping one
    // character at a time: long texts in narrow panels stay cheap. A beginning never
    // ends inside a surrogate pair.
    qsizetype low = 0, high = text.size();
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(text.left(middle)) < room)
            low = middle;
        else
            high = middle - 1;
    }
    if (low > 0 && text[low - 1].isHighSurrogate())
        --low;
    return text.left(low) + Dots;
}
