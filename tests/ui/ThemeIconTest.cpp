// Tool icons from a theme's symbolic glyphs follow the palette in every mode.
#include "ui/ThemeIcon.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// A theme holding a black symbolic glyph, "pause-symbolic.symbolic", a coloured picture
// without a glyph, "plain", and a 16 pixel picture whose glyph has 32 pixels, "sized".
class SymbolicIconTest : public ::testing::Test {
protected:
    // Builds a fixed-size icon theme in a temporary folder. Its index.theme lists a 16 and a 32
    // pixel action folder, so lookups can find pictures by size.
    void SetUp() override
    {
        const QString theme = folder.path() + "/glyphs";
        ASSERT_TRUE(QDir().mkpath(theme + "/16x16/actions"));
        ASSERT_TRUE(QDir().mkpath(theme + "/32x32/actions"));
        QFile index(theme + "/index.theme");
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=glyphs\nDirectories=16x16/actions,32x32/actions\n\n"
                    "[16x16/actions]\nSize=16\nContext=Actions\nType=Fixed\n\n"
                    "[32x32/actions]\nSize=32\nContext=Actions\nType=Fixed\n");
        index.close();
        // The glyph is an opaque black block covering x 4 to 11 and y 2 to 13 on a clear ground.
        // Pixel (8, 8) therefore falls inside it and (1, 1) outside, which are the two points the
        // tests read.
        QImage glyph(16, 16, QImage::Format_ARGB32);
        glyph.fill(Qt::transparent);
        for (int y = 2; y < 14; ++y)
            for (int x = 4; x < 12; ++x)
                glyph.setPixel(x, y, qRgba(0, 0, 0, 255));
        ASSERT_TRUE(glyph.save(theme + "/16x16/actions/pause-symbolic.symbolic.png"));
        QImage plain(16, 16, QImage::Format_ARGB32);
        // Opaque grey (200, 200, 200), so a picture used as it is can be told apart from a
        // recoloured glyph.
        plain.fill(QColor(200, 200, 200));
        ASSERT_TRUE(plain.save(theme + "/16x16/actions/plain.png"));
        // A glyph drawn larger than its theme's coloured picture.
        ASSERT_TRUE(plain.save(theme + "/16x16/actions/sized.png"));
        // sized has its coloured picture only at 16 pixels and its glyph only at 32, scaled up
        // from the 16 pixel glyph.
        ASSERT_TRUE(glyph.scaled(32, 32).save(theme + "/32x32/actions/sized-symbolic.symbolic.png"));
        // The theme paths, theme name and palette are application-wide. They are saved here and
        // put back in TearDown, so later tests see the values they started with.
        searchPaths = QIcon::themeSearchPaths();
        themeName = QIcon::themeName();
        QIcon::setThemeSearchPaths({folder.path()});
        QIcon::setThemeName("glyphs");
        palette = QApplication::palette();
        // The expected glyph colours: Normal and Active take the active ButtonText, and Disabled
        // takes the disabled one.
        QPalette dark = palette;
        dark.setColor(QPalette::Active, QPalette::ButtonText, QColor(240, 240, 240));
        dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(90, 90, 90));
        QApplication::setPalette(dark);
    }
    void TearDown() override
    {
        QApplication::setPalette(palette);
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
    }

    QTemporaryDir folder;
    QStringList searchPaths;
    QString themeName;
    QPalette palette;
};
}

TEST_F(SymbolicIconTest, GlyphTakesThePaletteColourOfEachMode)
{
    // ToolIcon is given the bare name "pause", and the theme's only pause picture is the symbolic
    // glyph, so the colours read below come from recolouring that glyph.
    const QIcon icon = ToolIcon("pause", QStyle::SP_MediaPause);
    const struct {
        QIcon::Mode mode;
        QColor colour;
    } cases[] = {{QIcon::Normal, QColor(240, 240, 240)}, {QIcon::Active, QColor(240, 240, 240)},
                 {QIcon::Disabled, QColor(90, 90, 90)}};
    for (const auto& c : cases) {
        // Converting to ARGB32 makes pixel() comparable whatever format the pixmap came in.
        const QImage picture = icon.pixmap(16, c.mode).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(picture.size(), QSize(16, 16));
        EXPECT_EQ(QColor(picture.pixel(8, 8)), c.colour) << int(c.mode);
        EXPECT_EQ(qAlpha(picture.pixel(1, 1)), 0) << "the glyph's outside stays clear";
    }
}

TEST_F(SymbolicIconTest, WithoutAGlyphTheThemesPictureOrTheStylesIsUsed)
{
    // plain has no glyph, so the theme's grey picture is used without recolouring. "missing" is in
    // no theme, so the style's standard pause icon is used, which is not null.
    EXPECT_TRUE(SymbolicThemeIcon("plain").isNull());
    const QImage plain = ToolIcon("plain", QStyle::SP_MediaPause).pixmap(16).toImage();
    EXPECT_EQ(QColor(plain.pixel(8, 8)), QColor(200, 200, 200));
    EXPECT_FALSE(ToolIcon("missing", QStyle::SP_MediaPause).isNull());
}

// In a row of the theme's pictures a glyph is as large as its coloured twin would be.
TEST_F(SymbolicIconTest, GlyphTakesTheSizeOfTheColouredPicture)
{
    const QIcon sized = ToolIcon("sized", QStyle::SP_MediaPause);
    // Asked for 32 pixels, the icon still gives 16, the size of sized.png, and its pixels take the
    // active ButtonText colour.
    EXPECT_EQ(sized.actualSize(QSize(32, 32)), QSize(16, 16));
    EXPECT_EQ(sized.pixmap(32).size(), QSize(16, 16));
    EXPECT_EQ(QColor(sized.pixmap(32).toImage().pixel(8, 8)), QColor(240, 240, 240));
}
