#pragma once
#include "platform/base/Clock.h"
#include "records/LDIList.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QItemSelectionModel>
#include <QString>
#include <array>
#include <functional>
#include <limits>
#include <vector>

class TDownloadSystem;
class TPartFileSizeCache;
class TLocalDownloadinfo;

// A running download's progress as the list's bars show it: the whole file's done
// fraction, and per slot its share of the file and the done fraction of its range.
struct TSlotProgress {
    double Share = 0;
    double Done = 0;
};
struct TDownloadProgress {
    bool Running = false; // a downloader runs and the status is "Downloading"
    double Whole = 0;
    std::vector<TSlotProgress> Slots;
};
Q_DECLARE_METATYPE(const TDownloadProgress*)

class TDownloader;
// The whole file's and every slot's progress of a downloader whatever its status (the
// tray's information panel); nothing while the size is not known.
void MeasureProgress(TDownloadProgress& progress, qint64 fileSize, TDownloader& downloader);

// One row of the download list: the record it shows and its texts, computed when the
// row is filled so that showing it formats nothing.
struct TDownloadRow {
    enum TColumn { FileName, Status, Completed, Total, TimeLeft, Speed, TimeAdded, SavePath, Description, ColumnCount };

    TLocalDownloadinfo* Record = nullptr; // not owned
    std::array<QString, ColumnCount> Texts;
    TDateTime TimeAddedOf = std::numeric_limits<double>::quiet_NaN(); // what the TimeAdded text shows
    qint64 CompletedBytes = 0; // what the completed text shows, for sorting
    TDownloadProgress Progress;
};

// The download list's rows as a widget-free item model: a flat table of the nine
// columns of the list, one row per listed record, bound directly to its record, with a
// selection of its own (SelectionModel(), for the view to share). The download system
// chooses what is listed (its Show... filters) and refills a record's row on each
// change; a lookup from record to row makes that refill cost one row.
//
// Besides the display texts each cell answers RecordRole (the record), StateCodeRole
// (for the status colours), IconFileRole (the file name the icon is looked up by; the
// icon itself is the view's business), SortRole and ProgressRole (a const
// TDownloadProgress*, valid until the row is filled again). sort() orders rows by the list's
// rules and keeps the selection.
class TDownloadListModel : public QAbstractTableModel {
public:
    enum TRole { RecordRole = Qt::UserRole + 1, StateCodeRole, IconFileRole, SortRole, ProgressRole };

    explicit TDownloadListModel(const TDownloadSystem& system);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Column -1 leaves the rows unsorted, in the filter's order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Rows are dragged (onto the categories tree) as the temporary file names of their
    // records, one a line, under DownloadsMimeType: the records are found again by
    // name where they are dropped.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    static constexpr const char* DownloadsMimeType = "application/x-corvane-downloads";

    // Replaces the rows by rows for these records, sorted by the current sort column.
    void PopulateGrid(const TLDIList& records);
    // Refills the record's row; false when it has none.
    bool UpdateRow(TLocalDownloadinfo* record);
    // The record's row; -1 when it has none.
    int AssociatedRow(const TLocalDownloadinfo* record) const;
    // Drops the record's row, if any (the record is about to be freed).
    void RemoveRow(const TLocalDownloadinfo* record);
    const TDownloadRow* Row(int row) const;
    TLocalDownloadinfo* Record(int row) const;

    QItemSelectionModel* SelectionModel() { return &Selection; }
    // The records of the selected rows, in list order.
    TLDIList GetSelectedFromList() const;

    // What the list shows: the filter runs again on every Refresh.
    void SetFilter(std::function<TLDIList()> filter);
    // Lists what the filter gives; with keepSelection the selected and the current
    // records stay so where they are still listed, and without any selected before the
    // first row becomes selected and current.
    void Refresh(bool keepSelection);

    // Selects the rows of these records that are listed and makes current's row the
    // current one; with no records, the first row becomes selected and current.
    void SelectRecords(const TLDIList& records, const TLocalDownloadinfo* current);
    // The record of the current row; none.
    TLocalDownloadinfo* CurrentRecord() const { return Record(Selection.currentIndex().row()); }

    int SortColumn() const { return SortedBy; }
    Qt::SortOrder SortOrder() const { return Order; }

private:
    QVariant SortKey(const TDownloadRow& row, int column) const;
    void SortRows();
    void RebuildIndex();

    const TDownloadSystem& System;
    std::vector<TDownloadRow> Rows;
    QHash<const TLocalDownloadinfo*, int> RowOf;
    QItemSelectionModel Selection;
    std::function<TLDIList()> Filter;
    int SortedBy = 0;
    Qt::SortOrder Order = Qt::AscendingOrder;
};

// The texts a download's row shows now, from the record and its active downloader; the
// time added is formatted only when it differs from what the row showed.
// A row without a downloader takes its bytes done from sizes (one folder scan for a
// whole refill); without sizes it keeps the bytes it showed, which were the running
// downloader's count until it went, so refilling one row never lists the folder.
void FillDownloadRow(const TDownloadSystem& system, TDownloadRow& row, TPartFileSizeCache* sizes = nullptr);
