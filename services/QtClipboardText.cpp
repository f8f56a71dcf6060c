/*
 * Reads the desktop clipboard's plain text, answering none outside a QGuiApplication and for an
 * empty clipboard.
 */
#include "services/QtClipboardText.h"

#include <QClipboard>
#include <QGuiApplication>

std::optional<QString> TQtClipboardText::Text()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
