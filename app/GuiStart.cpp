/*
 * Decides from the command line whether the window opens, and checks whether a display exists
 * without opening a toolkit connection. An explicit Qt platform wins, then an existing Wayland
 * socket file, then an X display; a local X display must accept a Unix socket connection.
 */
#include "app/GuiStart.h"

#include <QFileInfo>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
bool LooksLikeUrl(const QString& text)
{
    return text.contains(QLatin1String("://"));
}

// Tries a stream connection to a Unix socket. With abstract set, the name follows a leading zero
// byte, which the zero-initialised address already holds. The length passed counts only the bytes
// used, since an abstract name has no terminator. Names that would reach the end of sun_path are
// refused.
bool CanConnect(const QByteArray& path, bool abstract)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    if (path.size() + offset >= qsizetype(sizeof address.sun_path))
        return false;
    memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    close(fd);
    return connected;
}

// ":N", ":N.S" and "unix:N" are local displays served on /tmp/.X11-unix/XN (or its
// abstract twin); anything with a host name is left for the toolkit to reach.
bool XDisplayReachable(const QString& display)
{
    QString number = display;
    // mid(4) keeps the colon of "unix:", so "unix:0" becomes ":0" and passes the next test.
    if (number.startsWith(QLatin1String("unix:")))
        number = number.mid(4);
    if (!number.startsWith(QLatin1Char(':')))
        return true;
    // ":1.0" becomes "1.0", and the part before the dot gives the path "/tmp/.X11-unix/X1".
    number = number.mid(1).section(QLatin1Char('.'), 0, 0);
    const QByteArray path = "/tmp/.X11-unix/X" + number.toLatin1();
    return CanConnect(path, true) || CanConnect(path, false);
}
}

std::optional<QString> WindowStartArgument(const QStringList& arguments)
{
    // No arguments opens the window with no URL. "--" takes the next argument as the URL even if
    // it starts with "-", and value(1) gives "" when nothing follows.
    if (arguments.isEmpty())
        return QString();
    if (arguments.first() == QLatin1String("--"))
        return arguments.value(1);
    // Otherwise only a first argument containing "://" that is not an option opens the window; any
    // arguments after it are ignored.
    if (LooksLikeUrl(arguments.first()) && !arguments.first().startsWith(QLatin1Char('-')))
        return arguments.first();
    return std::nullopt;
}

bool DisplayAvailable(QString& why)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        // A relative WAYLAND_DISPLAY names a socket in XDG_RUNTIME_DIR. A missing socket falls
        // through to the X check.
        const QString socket = wayland.startsWith(QLatin1Char('/'))
            ? wayland : qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + wayland;
        if (QFileInfo::exists(socket))
            return true;
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    if (!display.isEmpty()) {
        if (XDisplayReachable(display))
            return true;
        why = QStringLiteral("the X display %1 does not answer").arg(display);
        return false;
    }
    why = QStringLiteral("no display (DISPLAY and WAYLAND_DISPLAY are unset)");
    return false;
}
