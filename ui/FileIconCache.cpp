/*
 * Maps a file name to an icon and keeps one icon per lower-cased extension. The first lookup for
 * an extension asks the MIME database by name only, then tries the type's theme icon, its generic
 * icon and a plain-text icon in that order, and falls back to the style's file icon.
 */
#include "ui/FileIconCache.h"

#include <QApplication>
#include <QStyle>

QIcon TFileIconCache::IconFor(const QString& fileName)
{
    // A name without a dot gets the empty extension, so all such names share one entry;
    // "Notes.TAR.GZ" is cached under "gz".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    const auto found = ByExtension.constFind(extension);
    if (found != ByExtension.cend())
        return *found;
    const QMimeType type = Types.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    QIcon icon;
    for (const QString& name : {type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")}) {
        if (QIcon::hasThemeIcon(name)) {
            icon = QIcon::fromTheme(name);
            break;
        }
    }
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    ByExtension.insert(extension, icon);
    return icon;
}
