#pragma once
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QString>

// The desktop's icon for a file by its name alone (the file need not exist): the icon
// theme's icon of the type the MIME database gives its extension, looked up once per
// extension.
class TFileIconCache {
public:
    QIcon IconFor(const QString& fileName);

private:
    QMimeDatabase Types;
    QHash<QString, QIcon> ByExtension;
};
