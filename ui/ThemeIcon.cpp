#include "ui/ThemeIcon.h"

#include <QApplication>
#include <QDir>

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback)
{
    const QString themed = QString::fromLatin1(name);
    if (QIcon::hasThemeIcon(themed))
        return QIcon::fromTheme(themed);
    return QApplication::style()->standardIcon(fallback);
}

void PrepareIconTheme()
{
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor")) {
        for (const QString& path : QIcon::themeSearchPaths()) {
            if (QDir(path + QStringLiteral("/Adwaita")).exists()) {
                QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
                break;
            }
        }
    }
}

QIcon ProgramIcon()
{
    if (QIcon::hasThemeIcon(QStringLiteral("corvane")))
        return QIcon::fromTheme(QStringLiteral("corvane"));
    return ThemeIcon("folder-download", QStyle::SP_ArrowDown);
}
