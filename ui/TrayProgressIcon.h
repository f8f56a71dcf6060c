#pragma once
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QString>

class TLocalDownloadinfo;

// The pictures and texts of a download's tray icon: a small gauge whose frame tells
// the download's state and whose green bar rises from the bottom as the file arrives.

// The sizes the icon is drawn at: what tray hosts ask for most (16 and 22) and one for
// large panels and high-density screens, which they scale down from.
inline constexpr int TrayIconSizes[] = {16, 22, 32};

// Yellow while downloading, red after a failure, the palette's button colour for any
// other status (paused, waiting, "Resume is not supported", ...).
QColor TrayStateColor(const QString& status, const QPalette& palette);

// The pixels of length that done bytes of size fill, rounded; 0 when the size is not
// known.
int ProgressPixels(qint64 done, qint64 size, int length);

// The rows of the green bar in the gauge of size x size pixels.
int GaugeBarPixels(int size, qint64 done, qint64 fileSize);

// The gauge in a size x size picture: transparent outside a black frame filled with
// frame, and the green bar filling the frame's inside from the bottom.
QImage DrawTrayProgressImage(int size, const QColor& frame, qint64 done, qint64 fileSize);

// The gauge at every size of TrayIconSizes.
QIcon TrayProgressIcon(const QColor& frame, qint64 done, qint64 fileSize);

// The name a download's icon and panel show: the remote file's, or the local one's for
// a record without a URL.
QString TrayFileName(const TLocalDownloadinfo& record);

// "N% name" (the name alone while the size is not known), then the transfer rate and
// the time left, each on a line of its own when known ("N/A" leaves it out).
QString TrayToolTip(const QString& name, qint64 done, qint64 fileSize, const QString& rate, const QString& timeLeft);
