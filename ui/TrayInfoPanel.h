#pragma once
#include "coordination/DownloadListModel.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

// What the information panel shows of a download.
struct TTrayInfo {
    QString Name;
    TDownloadProgress Progress; // the whole file and each part
    QString Rate;               // kB/s
    QString TimeLeft;
};

// The large panel a tray icon opens on its download: the file name, a bar for the
// whole file and one split into the parts, the transfer rate and the time left. It
// stands in front of the other windows in the middle of the screen, follows the
// download every 100 ms while shown, and closes on a click or Escape (and frees
// itself then).
class TTrayInfoPanel : public QWidget {
public:
    // source fills the info now; false when the download has gone (the panel then keeps
    // what it showed last).
    explicit TTrayInfoPanel(std::function<bool(TTrayInfo& info)> source);

    // Shows the panel filled from the source, in front, centred on the screen the
    // pointer is on.
    void Popup();
    const TTrayInfo& Info() const { return Shown; }
    // The lines of text the panel shows (name, rate, time left), each shortened with
    // "..." to the panel's width when painted.
    QStringList TextLines() const;
    // Takes the source's info now and repaints.
    void Refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<bool(TTrayInfo& info)> Source;
    TTrayInfo Shown;
    QTimer RefreshTimer;
};
