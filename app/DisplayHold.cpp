/*
 * Makes sure the display can be used before the window opens. After DisplayAvailable, and only
 * when Qt would pick X, it loads libxcb at run time and retries xcb_connect every RetryPauseMs
 * until a connection succeeds or timeoutMs passes. A successful connection is held until the
 * destructor closes it.
 */
#include "app/DisplayHold.h"

#include "app/GuiStart.h"

#include <QElapsedTimer>
#include <QThread>
#include <dlfcn.h>

namespace {
constexpr int RetryPauseMs = 50;

// Qt takes Wayland when it can and X only as the fallback or when told to.
bool UsesX()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return platform.startsWith(QLatin1String("xcb"));
    // With QT_QPA_PLATFORM unset, X is assumed only when DISPLAY is set and WAYLAND_DISPLAY is
    // not; a value starting with "xcb" forces X.
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY");
}
}

TDisplayHold::~TDisplayHold()
{
    if (Connection)
        Disconnect(Connection);
}

bool TDisplayHold::Take(int timeoutMs, QString& why)
{
    if (!DisplayAvailable(why))
        return false;
    // A second Take keeps the connection already held.
    if (!UsesX() || Connection)
        return true;
    // Without the library Qt's X support cannot run either; it then says why itself.
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    const auto connect = xcb ? reinterpret_cast<void* (*)(const char*, int*)>(dlsym(xcb, "xcb_connect")) : nullptr;
    const auto hasError = xcb ? reinterpret_cast<int (*)(void*)>(dlsym(xcb, "xcb_connection_has_error")) : nullptr;
    Disconnect = xcb ? reinterpret_cast<void (*)(void*)>(dlsym(xcb, "xcb_disconnect")) : nullptr;
    // If the library or any of its three functions is missing, no connection is held and the
    // window start goes ahead.
    if (!connect || !hasError || !Disconnect)
        return true;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // A null name connects to DISPLAY. A failed connect still returns a connection object,
        // which must be passed to xcb_disconnect.
        void* connection = connect(nullptr, nullptr);
        if (!hasError(connection)) {
            Connection = connection;
            return true;
        }
        Disconnect(connection);
        // The time is checked only after a failed try, so even timeoutMs 0 makes one attempt. A
        // 2000 ms timeout allows about 40 tries.
        if (clock.elapsed() >= timeoutMs)
            break;
        QThread::msleep(RetryPauseMs);
    }
    why = QStringLiteral("the X display %1 does not answer").arg(qEnvironmentVariable("DISPLAY"));
    return false;
}
