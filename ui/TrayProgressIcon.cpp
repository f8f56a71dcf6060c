/*
 * Draws the tray's progress icon and builds its tooltip and file name. Each image is a square
 * black outline whose inside takes a state colour: yellow while downloading, red on a failure
 * status, and the palette's button colour otherwise. A green bar rises from the bottom of the
 * inside in proportion to the bytes done. GaugeBarPixels is the same measure the drawing uses, so
 * callers can compare bar lengths without drawing.
 */
#include "ui/TrayProgressIcon.h"

#include "records/LocalDownloadinfo.h"
#include "records/StatusTexts.h"
#include "ui/translation/Translator.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace {
const QColor DownloadingFrame(255, 255, 0);
const QColor FailedFrame(255, 0, 0);
const QColor GaugeGreen(0, 128, 0);

bool IsFailure(const QString& status)
{
    const TStatusTexts& s = StatusTexts();
    // The connection failures that tell their reason are failures as much as the
    // table's six.
    for (const QString* failure : {&s.Timeout, &s.FileNotFound, &s.FilesizeMismatch, &s.CouldntConnect,
                                   &s.LostConnection, &s.CouldntLogin, &s.ConnectionRefused, &s.CertificateFailed,
                                   &s.TlsHandshakeFailed, &s.ProxyRefused, &s.ChecksumMismatch}) {
        if (status == *failure)
            return true;
    }
    return false;
}

bool Known(const QString& text)
{
    // Blank text and "N/A" count as unknown and are left out of the tooltip.
    return !text.trimmed().isEmpty() && text != QLatin1String("N/A");
}
}

QColor TrayStateColor(const QString& status, const QPalette& palette)
{
    if (status == StatusTexts().Downloading)
        return DownloadingFrame;
    if (IsFailure(status))
        return FailedFrame;
    return palette.color(QPalette::Active, QPalette::Button);
}

int ProgressPixels(qint64 done, qint64 size, int length)
{
    // An unknown size or no room gives no bar.
    if (size <= 0 || length <= 0)
        return 0;
    // done is clamped into 0..size, then scaled and rounded: 500 of 1000 bytes on 13 pixels gives
    // round(6.5) = 7.
    const double pixels = std::round(double(std::clamp(done, qint64(0), size)) * length / double(size));
    return int(pixels);
}

int GaugeBarPixels(int size, qint64 done, qint64 fileSize)
{
    // The inside is size - 3 pixels tall: one transparent row and the two outline rows, so a
    // 16-pixel icon has 13.
    return ProgressPixels(done, fileSize, size - 3); // the frame's inside
}

QImage DrawTrayProgressImage(int size, const QColor& frame, qint64 done, qint64 fileSize)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Below 4 pixels there is no inside, so the image stays fully transparent.
    if (size < 4)
        return image;
    QPainter painter(&image);
    // The frame's outline runs along x and y = 1 and size - 1; the first row and column
    // stay transparent.
    const QRect outline(1, 1, size - 1, size - 1);
    painter.fillRect(outline, Qt::black);
    const QRect inside = outline.adjusted(1, 1, -1, -1);
    painter.fillRect(inside, frame);
    const int bar = GaugeBarPixels(size, done, fileSize);
    // The bar sits on the inside's bottom. For size 16 the inside spans y 2..14, so a 7-pixel bar
    // starts at 15 - 7 = 8 and covers y 8..14.
    painter.fillRect(QRect(inside.left(), inside.bottom() + 1 - bar, inside.width(), bar), GaugeGreen);
    return image;
}

QIcon TrayProgressIcon(const QColor& frame, qint64 done, qint64 fileSize)
{
    QIcon icon;
    // One pixmap per tray size, so the desktop can choose the one that fits its tray.
    for (const int size : TrayIconSizes)
        icon.addPixmap(QPixmap::fromImage(DrawTrayProgressImage(size, frame, done, fileSize)));
    return icon;
}

QString TrayFileName(const TLocalDownloadinfo& record)
{
    // The URL's file name first; otherwise the local path after its last slash, or the whole path
    // when it has no slash.
    if (record.URL && !record.URL->FileName.isEmpty())
        return record.URL->FileName;
    return record.LocalFileName.mid(record.LocalFileName.lastIndexOf(QLatin1Char('/')) + 1);
}

QString TrayToolTip(const QString& name, qint64 done, qint64 fileSize, const QString& rate, const QString& timeLeft)
{
    // The percentage is rounded (333 of 1000 gives "33% name"); without a known size the tip is
    // just the name.
    QString tip = fileSize > 0
        ? QString::number(std::lround(double(std::clamp(done, qint64(0), fileSize)) * 100.0 / double(fileSize)))
            + QStringLiteral("% ") + name
        : name;
    if (Known(rate))
        tip += QLatin1Char('\n') + Translate(QStringLiteral("Transfer Rate:")) + QLatin1Char(' ') + rate
            + QLatin1Char(' ') + Translate(QStringLiteral("kB/s"));
    if (Known(timeLeft))
        tip += QLatin1Char('\n') + Translate(QStringLiteral("Time Left:")) + QLatin1Char(' ') + timeLeft;
    return tip;
}
