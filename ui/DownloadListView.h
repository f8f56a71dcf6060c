#pragma once
#include <QTreeView>

class QMenu;
class TDownloadSystem;

// The download list: a tree view over the download system's list model, one row per
// listed record, with the two-level progress bars, status colours and file icons of
// TDownloadListDelegate. Its columns can be hidden, moved, resized and sorted, and
// their layout persists in the settings.
class TDownloadListView : public QTreeView {
public:
    TDownloadListView(TDownloadSystem& system, QWidget* parent);
    ~TDownloadListView() override;

    // One checkable entry per column, in step with the header's pop-up (the main
    // window's View > Columns shows it).
    QMenu* ColumnsMenu();
    // Column widths, order, visibility and sorting from the settings.
    void LoadListConfiguration();
    void SaveVDTConfiguration();
    void DrawGridLines(bool draw);

private:
    TDownloadSystem& System;
    QMenu* Columns = nullptr;
};
