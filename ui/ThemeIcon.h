#pragma once
#include <QIcon>
#include <QStyle>

// An icon of the desktop's theme by its freedesktop name, or the style's own picture
// when no theme has one.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback);
// Lets themes without our icons (a bare X session has only hicolor) fall back on a
// full theme when one is installed.
void PrepareIconTheme();
// The program's own icon: the window's, the tray's.
QIcon ProgramIcon();
