#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// The command lines that open the window: none, a URL, or "--" and a URL (how the
// browser side starts us, so that a URL beginning with "-" is never an option).
// The text handed to the running instance or the new window: the URL, or "" for
// none. nullopt for a command line that is no window start.
std::optional<QString> WindowStartArgument(const QStringList& arguments);

// Whether a window could be opened here: a Qt platform chosen explicitly, a Wayland
// socket, or an X display (a local one must accept a connection). why says what is
// missing when not.
bool DisplayAvailable(QString& why);
