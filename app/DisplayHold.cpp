#include "app/DisplayHold.h"

#include "app/GuiStart.h"

#include <QElapsedTimer>
#include <QThread>
#include <xcb/xcb.h>

namespace {
constexpr int RetryPauseMs = 50;

// Qt takes Wayland when it can and X only as the fallback or when told to.
bool UsesX()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return platform.startsWith(QLatin1String("xcb"));
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY");
}
}

TDisplayHold::~TDisplayHold()
{
    if (Connection)
        xcb_disconnect(Connection);
}

bool TDisplayHold::Take(int timeoutMs, QString& why)
{
    if (!DisplayAvailable(why))
        return false;
    if (!UsesX() || Connection)
        return true;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(connection)) {
            Connection = connection;
            return true;
        }
        xcb_disconnect(connection);
        if (clock.elapsed() >= timeoutMs)
            break;
        QThread::msleep(RetryPauseMs);
    }
    why = QStringLiteral("the X display %1 does not answer").arg(qEnvironmentVariable("DISPLAY"));
    return false;
}
