#pragma once
#include <QString>

// Opens files and folders with the desktop's handler (xdg-open). Nothing downloaded
// is ever run by the program itself, whatever its type. Tests install their own.
class IFileOpener {
public:
    virtual ~IFileOpener() = default;
    // False when the handler could not be started.
    virtual bool Open(const QString& path) = 0;
};

IFileOpener& FileOpener();
// Installs an opener (not owned); nullptr restores xdg-open.
void SetFileOpener(IFileOpener* opener);
