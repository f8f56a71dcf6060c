/*
 * Adapts QSystemTrayIcon to ITrayIcon. A Trigger activation becomes TClick::Primary and a middle
 * click TClick::Middle; every other reason is dropped. The tray icon has no QObject parent and is
 * held through a QPointer, so the destructor frees it itself.
 */
#include "ui/TrayIcon.h"

#include "platform/base/Guard.h"

#include <QPointer>
#include <QSystemTrayIcon>

namespace {
class TDesktopTrayIcon final : public ITrayIcon {
public:
    TDesktopTrayIcon()
        : Icon(new QSystemTrayIcon)
    {
        QObject::connect(Icon, &QSystemTrayIcon::activated, Icon, [this](QSystemTrayIcon::ActivationReason reason) {
            Guarded("procedure TTrayIconListItem.WndProc(var Msg: TMessage)", [&] {
                // A copy of OnClick is called, so a handler that clears or replaces OnClick still
                // runs to its end.
                const auto handler = OnClick;
                if (!handler)
                    return;
                if (reason == QSystemTrayIcon::Trigger)
                    handler(TClick::Primary);
                else if (reason == QSystemTrayIcon::MiddleClick)
                    handler(TClick::Middle);
            });
        });
    }
    ~TDesktopTrayIcon() override
    {
        // The QPointer is null if the tray icon was already destroyed elsewhere.
        if (!Icon)
            return;
        // Disconnecting first keeps a later activation from calling into this freed object.
        // deleteLater then lets the destruction happen inside one of the icon's own signals.
        Icon->disconnect();
        Icon->hide();
        Icon->deleteLater();
    }
    void SetIcon(const QIcon& icon) override
    {
        Icon->setIcon(icon);
        if (!Icon->isVisible())
            Icon->show(); // registered once it has a picture, so no empty icon flashes
    }
    void SetToolTip(const QString& text) override { Icon->setToolTip(text); }
    void SetMenu(QMenu* menu) override { Icon->setContextMenu(menu); }

private:
    QPointer<QSystemTrayIcon> Icon;
};
}

std::unique_ptr<ITrayIcon> NewDesktopTrayIcon()
{
    return std::make_unique<TDesktopTrayIcon>();
}
