/*
 * Adapts a QWidget to the settings' window-position interface and adds helpers that keep windows
 * visible and wide enough. TWindowGeometry reads the restored (not maximized) rectangle and the
 * state for saving. On loading it always applies the size, but the position only where
 * PlacesWindows allows it, and it merely records the state in LoadedState. KeepOnScreen and
 * WidenToShow both read the window's current geometry, so they see only what was applied before
 * them.
 */
#include "ui/WindowGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

bool PlacesWindows()
{
    // Matches any platform plugin name starting with "wayland" (for example "wayland-egl"); every
    // other platform counts as one that places windows.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QString TWindowGeometry::ObjectName() const
{
    return Window.objectName();
}

QRect TWindowGeometry::NormalGeometry() const
{
    // While maximized or minimized, geometry() is the maximized or iconified frame;
    // normalGeometry() is the rectangle the window returns to, which is the one worth saving.
    return Window.isMaximized() || Window.isMinimized() ? Window.normalGeometry() : Window.geometry();
}

void TWindowGeometry::SetNormalGeometry(const QRect& geometry)
{
    // A saved size smaller than the window's current minimum is grown to it, e.g. 300x200 with a
    // minimum of 400x150 becomes 400x200.
    const QSize size = geometry.size().expandedTo(Window.minimumSize());
    if (PlacesWindows())
        Window.setGeometry(QRect(geometry.topLeft(), size));
    else
        Window.resize(size);
}

Qt::WindowState TWindowGeometry::State() const
{
    if (Window.isMaximized())
        return Qt::WindowMaximized;
    if (Window.isMinimized())
        return Qt::WindowMinimized;
    return Qt::WindowNoState;
}

void TWindowGeometry::SetState(Qt::WindowState state)
{
    // Nothing is applied here; showing the window maximized or minimized is left to whoever reads
    // LoadedState.
    LoadedState = state;
}

QSize TWindowGeometry::ScreenSize() const
{
    // A window not yet on a screen falls back to the primary one; with no screen at all an invalid
    // QSize comes back.
    const QScreen* screen = Window.screen() ? Window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}

void KeepOnScreen(QWidget& window)
{
    if (!PlacesWindows())
        return;
    const QPoint corner = window.geometry().topLeft();
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Only the top left corner is tested, against each screen's free area, so a window mostly
        // off screen is left alone while its corner is visible.
        if (screen->availableGeometry().contains(corner))
            return;
    }
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        window.move(primary->availableGeometry().topLeft() + QPoint(1, 1));
}

int WidestText(const QFontMetrics& metrics, const QStringList& texts)
{
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return widest;
}

void WidenToShow(QWidget& window, const QStringList& texts, int extra)
{
    const int widest = WidestText(window.fontMetrics(), texts);
    const QScreen* screen = window.screen();
    const int most = screen ? screen->availableGeometry().width() * 2 / 3 : 800;
    // Example: widest text 500, extra 40, free width 1200 give a cap of 800 and wanted 540; a
    // window already 600 wide stays, since width only grows and height is kept.
    const int wanted = std::min(widest + extra, most);
    if (window.width() < wanted)
        window.resize(wanted, window.height());
}
