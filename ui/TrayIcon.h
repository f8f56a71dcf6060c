#pragma once
#include <QIcon>
#include <QString>
#include <functional>
#include <memory>

class QMenu;

// One icon in the desktop's tray, as the tray progress icons use it. The desktop's
// tray protocol reports clicks, middle clicks and the menu request, nothing finer (no
// button press and release), and some hosts send no middle click at all.
class ITrayIcon {
public:
    enum class TClick { Primary, Middle };

    virtual ~ITrayIcon() = default;
    virtual void SetIcon(const QIcon& icon) = 0;
    virtual void SetToolTip(const QString& text) = 0;
    // The menu the desktop opens on the icon (not owned; it outlives the icon).
    virtual void SetMenu(QMenu* menu) = 0;

    std::function<void(TClick click)> OnClick;
};

// Makes the icons; tests give one that records what is shown.
using TTrayIconFactory = std::function<std::unique_ptr<ITrayIcon>()>;

// An icon in the desktop's tray (QSystemTrayIcon), shown at once. Going, it leaves the
// tray at once and is freed later, so it may go inside one of its own events.
std::unique_ptr<ITrayIcon> NewDesktopTrayIcon();
