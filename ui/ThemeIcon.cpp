/*
 * Builds icons from the desktop's icon theme and falls back to the style's standard pixmaps.
 * SymbolicThemeIcon wraps a theme's monochrome glyph in a private icon engine. That engine
 * repaints the glyph in the application palette's colour for each icon mode, and takes its size
 * from the coloured picture of the same name when the theme has one. ToolIcon tries that tinted
 * glyph first and then the plain theme icon. PrepareIconTheme changes the fallback theme, so only
 * lookups made after it can find names in that theme.
 */
#include "ui/ThemeIcon.h"

#include <QApplication>
#include <QDir>
#include <QIconEngine>
#include <QPainter>

namespace {
// Paints a monochrome glyph in the colour the palette gives the icon's mode, as large
// as the theme's coloured picture of the same name would be (when there is one), so it
// sits in a row of such pictures without standing out.
class TTintedIconEngine : public QIconEngine {
public:
    TTintedIconEngine(QIcon glyph, QIcon sizes) : Glyph(std::move(glyph)), Sizes(std::move(sizes)) {}

    // Asks pixmap for device pixels (the rect's size times the device's pixel ratio, or 1 with no
    // device) and draws the result into rect. A 16×16 rect on a ratio-2 screen gets a 32×32 glyph.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize actual = actualSize(size, mode, state);
        // The glyph is always fetched in Normal mode; the icon mode only picks the tint colour
        // below.
        QImage picture = Glyph.pixmap(actual, QIcon::Normal, state).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (picture.isNull())
            return {};
        QPainter tint(&picture);
        // SourceIn keeps each pixel's alpha from the glyph and takes its colour from the fill, so
        // the shape stays and only the colour changes.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(picture.rect(), Colour(mode));
        // The painter has to end before picture is turned into a pixmap, as it still paints on it
        // until then.
        tint.end();
        return QPixmap::fromImage(std::move(picture));
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // With no coloured picture of the name, the glyph's own sizes decide.
        return (Sizes.isNull() ? Glyph : Sizes).actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override { return Glyph.availableSizes(mode, state); }
    QIconEngine* clone() const override { return new TTintedIconEngine(Glyph, Sizes); }

private:
    // Disabled takes the Disabled group's button text colour, Selected the active highlighted text
    // colour, and every other mode the active button text colour. The palette is read at each
    // paint, so a palette change shows on the next one.
    static QColor Colour(QIcon::Mode mode)
    {
        const QPalette palette = QGuiApplication::palette();
        if (mode == QIcon::Disabled)
            return palette.color(QPalette::Disabled, QPalette::ButtonText);
        if (mode == QIcon::Selected)
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        return palette.color(QPalette::Active, QPalette::ButtonText);
    }

    QIcon Glyph;
    QIcon Sizes;
};
}

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback)
{
    const QString themed = QString::fromLatin1(name);
    // The theme's icon when the current or fallback theme has the name, else the style's standard
    // icon.
    if (QIcon::hasThemeIcon(themed))
        return QIcon::fromTheme(themed);
    return QApplication::style()->standardIcon(fallback);
}

QIcon SymbolicThemeIcon(const char* name)
{
    // Themes ship their symbolic glyphs as pictures named "<name>-symbolic.symbolic".
    const QString glyph = QString::fromLatin1(name) + QStringLiteral("-symbolic.symbolic");
    // An empty icon here is what ToolIcon tests with isNull.
    if (!QIcon::hasThemeIcon(glyph))
        return {};
    const QString coloured = QString::fromLatin1(name);
    return QIcon(new TTintedIconEngine(QIcon::fromTheme(glyph),
                                       QIcon::hasThemeIcon(coloured) ? QIcon::fromTheme(coloured) : QIcon()));
}

QIcon ToolIcon(const char* name, QStyle::StandardPixmap fallback)
{
    const QIcon glyph = SymbolicThemeIcon(name);
    return glyph.isNull() ? ThemeIcon(name, fallback) : glyph;
}

void PrepareIconTheme()
{
    // Acts only when no fallback theme is set or it is hicolor. The first search path holding a
    // directory of that theme's name wins, and the loop stops there.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor")) {
        for (const QString& path : QIcon::themeSearchPaths()) {
            if (QDir(path + QStringLiteral("/Adwaita")).exists()) {
                QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
                break;
            }
        }
    }
}

// The program's own theme icon first, then the folder-download theme icon, then the style's down
// arrow.
QIcon ProgramIcon()
{
    if (QIcon::hasThemeIcon(QStringLiteral("corvane")))
        return QIcon::fromTheme(QStringLiteral("corvane"));
    return ThemeIcon("folder-download", QStyle::SP_ArrowDown);
}
