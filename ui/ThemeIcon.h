#pragma once
#include <QIcon>
#include <QStyle>

// An icon of the desktop's theme by its freedesktop name, or the style's own picture
// when no theme has one.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback);
// The theme's symbolic picture of name (a monochrome glyph, "<name>-symbolic"), drawn in
// the palette's button text colour, greyed when disabled: it reads on light and dark
// themes alike where a theme's coloured picture is pale. None when the theme has no
// such picture.
QIcon SymbolicThemeIcon(const char* name);
// A tool button's icon: the symbolic picture where there is one, else ThemeIcon.
QIcon ToolIcon(const char* name, QStyle::StandardPixmap fallback);
// Lets themes without our icons (a bare X session has only hicolor) fall back on a
// full theme when one is installed.
void PrepareIconTheme();
// The program's own icon: the window's, the tray's.
QIcon ProgramIcon();
