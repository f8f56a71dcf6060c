#pragma once
#include "ui/FileIconCache.h"

#include <QStyledItemDelegate>

struct TDownloadProgress;

// Paints the download list's cells from the model's roles: the file icon before the
// file name, each text in its download's status colour, the sort column's tint, grid
// lines, and in the status column of a running download two bars instead of the text,
// the upper one for the whole file and the lower one split into the slots' shares of
// the file, each filled as far as its range is done.
class TDownloadListDelegate : public QStyledItemDelegate {
public:
    explicit TDownloadListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Rows tall enough for two bars of a few pixels each.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Column -1: none is tinted.
    void SetSortColumn(int column) { SortColumn = column; }
    void SetGridLines(bool draw) { GridLines = draw; }
    void SetProgressBars(bool draw) { ProgressBars = draw; }
    // Whether the colour theme is the standard one (where black means the text colour).
    void SetStandardTheme(bool standard) { StandardTheme = standard; }

    // The progress bars of a running download in rect, painted with painter.
    static void PaintProgress(QPainter& painter, const QRect& rect, const TDownloadProgress& progress,
                              const QPalette& palette);

private:
    int SortColumn = 0;
    bool GridLines = false;
    bool ProgressBars = true;
    bool StandardTheme = true;
    mutable TFileIconCache Icons;
};
