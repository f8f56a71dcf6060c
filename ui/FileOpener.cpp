/*
 * Returns the installed opener, or a built-in one that starts xdg-open detached on the path and
 * reports whether it started.
 */
#include "ui/FileOpener.h"

#include "platform/process/Launch.h"

namespace {
class TDesktopOpener final : public IFileOpener {
public:
    bool Open(const QString& path) override { return StartDetached({QStringLiteral("xdg-open"), path}); }
};

IFileOpener*& Installed()
{
    static IFileOpener* opener = nullptr;
    return opener;
}
}

IFileOpener& FileOpener()
{
    static TDesktopOpener desktop;
    IFileOpener* installed = Installed();
    return installed ? *installed : desktop;
}

void SetFileOpener(IFileOpener* opener)
{
    Installed() = opener;
}
