#pragma once
#include "records/WindowPosition.h"

#include <QStringList>

class QFontMetrics;
class QWidget;

// A window's position as the settings keep it. Where the desktop decides where
// windows go (Wayland), only the size is applied; elsewhere the position too.
class TWindowGeometry final : public IWindowGeometry {
public:
    explicit TWindowGeometry(QWidget& window) : Window(window) {}

    QString ObjectName() const override;
    QRect NormalGeometry() const override;
    void SetNormalGeometry(const QRect& geometry) override;
    Qt::WindowState State() const override;
    void SetState(Qt::WindowState state) override;
    QSize ScreenSize() const override;

    // The state LoadPosition chose, applied when the window is first shown.
    Qt::WindowState LoadedState = Qt::WindowNoState;

private:
    QWidget& Window;
};

// Whether this desktop lets a program place its windows.
bool PlacesWindows();
// Moves the window onto the primary screen (at 1,1 of its free area) unless its top
// left corner lies on one of the screens, so a window left on a second monitor
// stays there and one whose monitor has gone comes back.
void KeepOnScreen(QWidget& window);
// The width of the widest of texts in these metrics.
int WidestText(const QFontMetrics& metrics, const QStringList& texts);
// Widens the window (to at most two thirds of its screen) so that a field holding the
// widest of texts shows it whole, extra being what the window puts beside that field.
void WidenToShow(QWidget& window, const QStringList& texts, int extra);
