#pragma once
#include <QTreeView>
#include <functional>

class QMenu;
class TDownloadListDelegate;
class TDownloadSystem;

// The download list: a tree view over the download system's list model, one row per
// listed record, painted by TDownloadListDelegate. Its columns can be hidden (through
// the header's pop-up or ColumnsMenu, which are one menu), moved, resized and sorted;
// LoadListConfiguration and SaveVDTConfiguration keep their layout in the settings.
// A click on the sort column's header flips the direction, on another column sorts by
// it ascending, beside the columns removes the sort.
class TDownloadListView : public QTreeView {
public:
    TDownloadListView(TDownloadSystem& system, QWidget* parent);
    ~TDownloadListView() override;

    // The Status column starts wide enough for statuses of up to this many average
    // characters; longer ones show shortened until the user widens it.
    static constexpr int StatusRoom = 24;

    // One checkable entry per column, in step with the header's pop-up (the main
    // window's View > Columns shows it).
    QMenu* ColumnsMenu();
    // Column widths, order, visibility and sorting from the settings.
    void LoadListConfiguration();
    void SaveVDTConfiguration();
    void DrawGridLines(bool draw);
    // The colour theme's background, the standard theme's meaning of black, and the
    // DrawProgressBars setting, read now (the main window calls it when these change).
    void ApplyColorTheme();

    // Sorts by column (-1: unsorted) and shows it in the header.
    void SortBy(int column, Qt::SortOrder order);
    TDownloadListDelegate& Delegate() { return *Painter; }

    // Enter or a double-click on a row, the Delete key, F3.
    std::function<void()> OnOpen;
    std::function<void()> OnDeleteKey;
    std::function<void()> OnViewKey;

protected:
    // A running download's row changes every 100 ms: only the changed cells of that row
    // are painted again, where the base view would paint the whole list.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles = {}) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void HeaderClicked(int column);
    int ColumnWidth(int column, int stored) const;
    int ShownWidth(int column);
    void RebuildColumnsMenu();
    void RememberScroll();
    void RestoreScroll();

    TDownloadSystem& System;
    TDownloadListDelegate* Painter;
    QMenu* Columns;
    int ScrollBefore = 0;
    int RowsBefore = -1;
};
