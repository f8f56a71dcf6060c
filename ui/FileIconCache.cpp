#include "ui/FileIconCache.h"

#include <QApplication>
#include <QStyle>

QIcon TFileIconCache::IconFor(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    const auto found = ByExtension.constFind(extension);
    if (found != ByExtension.cend())
        return *found;
    const QMimeType type = Types.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"),
                                QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    ByExtension.insert(extension, icon);
    return icon;
}
