/*
 * Turns download records into the rows of a flat Qt table model and serves their texts, sort keys
 * and progress to a view. PopulateGrid builds a new row vector, reusing each listed record's old
 * row, and fills every row through FillDownloadRow. It then sorts the rows and rebuilds RowOf, the
 * record-to-row hash. UpdateRow refills one row found through that hash and repaints only the
 * columns that changed, and sort() reorders the rows while moving the view's persistent indexes
 * along. RowOf holds positions in Rows, so every change to the order of Rows must be followed by
 * RebuildIndex before AssociatedRow is used again.
 */
#include "coordination/DownloadListModel.h"

#include "coordination/DownloadSystem.h"
#include "coordination/PartFileSizes.h"
#include "engine/Downloader.h"
#include "platform/base/Guard.h"
#include "records/GeneralFunctions.h"
#include "records/LocalDownloadinfo.h"
#include "records/QtDateTime.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "ui/translation/Translator.h"

#include <QLocale>
#include <QMimeData>
#include <QSet>
#include <algorithm>

namespace {
// Keeps everything up to and including the last slash, so "/a/b.zip" gives "/a/"; with no slash
// lastIndexOf gives -1 and the result is empty.
QString FolderOf(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// "/a/b.zip" gives "b.zip"; with no slash mid(0) returns the whole path.
QString NameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString TimeAddedText(TDateTime created)
{
    const QDateTime moment = ToQDateTime(created);
    const QLocale locale;
    return locale.toString(moment.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(moment.time(), QLocale::LongFormat);
}

// Bars only while a downloader exists and the status is Downloading; otherwise the slots are
// emptied and Whole reset, so a stopped row draws no stale bars.
void FillProgress(TDownloadProgress& progress, const TLocalDownloadinfo& record, TDownloader* downloader)
{
    progress.Running = downloader && record.Status() == StatusTexts().Downloading;
    if (progress.Running) {
        MeasureProgress(progress, record.FileSize, *downloader);
        return;
    }
    progress.Slots.clear();
    progress.Whole = 0;
}

// A rate text as a number; "N/A" and empty count 0.
double RateValue(const QString& text)
{
    bool ok = false;
    // Tries the current locale first (a decimal comma, say), then the C-locale parse.
    const double value = QLocale().toDouble(text, &ok);
    return ok ? value : text.toDouble();
}
}

void MeasureProgress(TDownloadProgress& progress, qint64 fileSize, TDownloader& downloader)
{
    progress.Slots.clear(); // keeps its capacity for the next 100 ms refill
    progress.Whole = 0;
    // An unknown or zero size leaves the progress empty rather than dividing by zero.
    if (fileSize <= 0)
        return;
    // 250 bytes of 1000 gives 0.25; the clamp holds a count beyond the size at 1.
    progress.Whole = std::clamp(double(downloader.TransferCount()) / double(fileSize), 0.0, 1.0);
    const int count = downloader.Slots.NumberOfSlots();
    for (int index = 0; index < count; ++index) {
        const TPartDownloadSlot* slot = downloader.Slots.GetSlot(index);
        // A slot with no end byte runs to the file's last byte: file 1000, StartByte 500, EndByte
        // 0 gives end 999, length 500, Share 0.5, and with 100 bytes moved Done 0.2.
        const qint64 end = slot->EndByte > 0 ? slot->EndByte : fileSize - 1;
        const qint64 length = end - slot->StartByte + 1;
        // Empty or inverted ranges are skipped, so no bar gets a zero or negative share.
        if (length <= 0)
            continue;
        progress.Slots.push_back({double(length) / double(fileSize),
                                  std::clamp(double(slot->TransferCount()) / double(length), 0.0, 1.0)});
    }
}

void FillDownloadRow(const TDownloadSystem& system, TDownloadRow& row, TPartFileSizeCache* sizes)
{
    Guarded("procedure TDownloadSystem.FillRowData", [&] {
        TLocalDownloadinfo* record = row.Record;
        auto& texts = row.Texts;
        // Formatting a date costs more than the rest of the row: it changes only with the record.
        QString timeAdded = row.TimeAddedOf == record->Created ? std::move(texts[TDownloadRow::TimeAdded])
                                                               : TimeAddedText(record->Created);
        // Every other cell is cleared first, so the speed or time left of an earlier state cannot
        // linger in a paused or done row.
        texts.fill(QString());
        texts[TDownloadRow::FileName] = NameOf(record->LocalFileName);
        texts[TDownloadRow::TimeAdded] = std::move(timeAdded);
        row.TimeAddedOf = record->Created;
        texts[TDownloadRow::Status] = record->Status();
        // While a retry timer runs, the countdown is appended, as in the status followed by "
        // (15)".
        if (record->RetryTimer)
            texts[TDownloadRow::Status] += QStringLiteral(" (") + QString::number(record->RetryCountdown) + QLatin1Char(')');
        texts[TDownloadRow::Total] =
            record->FileSize != 0 ? BytesToPresentableString(record->FileSize) : StatusTexts().Unknown;
        TDownloader* downloader = system.AssociatedDownloader(record);
        // A done row shows its total as completed, whether or not a downloader remains.
        if (record->Status() == StatusTexts().Done) {
            texts[TDownloadRow::Completed] = texts[TDownloadRow::Total];
            row.CompletedBytes = record->FileSize;
        } else if (downloader) {
            row.CompletedBytes = downloader->TransferCount();
            texts[TDownloadRow::Completed] = BytesToPresentableString(row.CompletedBytes);
            // While retrying, time left and speed stay empty.
            if (!record->RetryTimer) {
                texts[TDownloadRow::TimeLeft] = downloader->TimeLeft();
                texts[TDownloadRow::Speed] = downloader->TransferRate();
            }
        } else {
            if (sizes)
                row.CompletedBytes = sizes->BytesDownloaded(record->TempFileName());
            texts[TDownloadRow::Completed] = BytesToPresentableString(row.CompletedBytes);
        }
        FillProgress(row.Progress, *record, downloader);
        texts[TDownloadRow::SavePath] = FolderOf(record->LocalFileName);
        texts[TDownloadRow::Description] = record->Description;
    });
}

TDownloadListModel::TDownloadListModel(const TDownloadSystem& system)
    : System(system)
    , Selection(this)
{
}

int TDownloadListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : int(Rows.size());
}

int TDownloadListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : TDownloadRow::ColumnCount;
}

QVariant TDownloadListModel::data(const QModelIndex& index, int role) const
{
    // Rows or columns out of range answer an empty QVariant.
    const TDownloadRow* row = index.isValid() ? Row(index.row()) : nullptr;
    if (!row || index.column() >= TDownloadRow::ColumnCount)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->Texts[index.column()];
    case RecordRole:
        // The record travels as a void pointer; the view casts it back.
        return QVariant::fromValue(static_cast<void*>(row->Record));
    case StateCodeRole:
        return int(row->Record->StateCode);
    case IconFileRole:
        return row->Texts[TDownloadRow::FileName];
    case SortRole:
        return SortKey(*row, index.column());
    case ProgressRole:
        // A pointer into Rows: moving rows by sort, repopulation or removal also makes it point
        // elsewhere.
        return QVariant::fromValue(&row->Progress);
    default:
        return {};
    }
}

QVariant TDownloadListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The range check keeps DownloadColumn from being asked for a section that does not exist.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= TDownloadRow::ColumnCount)
        return {};
    return Translate(QString::fromLatin1(Setting::DownloadColumn(section).HeaderText));
}

Qt::ItemFlags TDownloadListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList TDownloadListModel::mimeTypes() const
{
    return {QString::fromLatin1(DownloadsMimeType)};
}

// The view passes one index per selected cell, nine per row, so the row set keeps one name per
// row, in order of first appearance.
QMimeData* TDownloadListModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList names;
    QSet<int> rows;
    for (const QModelIndex& index : indexes) {
        const TLocalDownloadinfo* record = Record(index.row());
        if (record && !rows.contains(index.row())) {
            rows.insert(index.row());
            names.append(record->TempFileName());
        }
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(DownloadsMimeType), names.join(QLatin1Char('\n')).toUtf8());
    return data;
}

const TDownloadRow* TDownloadListModel::Row(int row) const
{
    // Also answers null for -1, the row of an invalid current index.
    return row >= 0 && row < int(Rows.size()) ? &Rows[size_t(row)] : nullptr;
}

TLocalDownloadinfo* TDownloadListModel::Record(int row) const
{
    const TDownloadRow* found = Row(row);
    return found ? found->Record : nullptr;
}

void TDownloadListModel::PopulateGrid(const TLDIList& records)
{
    Guarded("procedure TDownloadSystem.PopulateGrid(lstLDI: TLDIList)", [&] {
        beginResetModel();
        std::vector<TDownloadRow> rows;
        rows.reserve(size_t(records.Count()));
        // One cache shared by every row of this refill.
        TPartFileSizeCache sizes;
        for (TLocalDownloadinfo* record : records) {
            // A record listed before keeps what its row holds, to be refilled, not made anew.
            const int old = AssociatedRow(record);
            // The Record check fails when an earlier duplicate of this record already took the
            // row.
            const bool kept = old >= 0 && Rows[size_t(old)].Record == record;
            TDownloadRow& row = rows.emplace_back(kept ? std::move(Rows[size_t(old)]) : TDownloadRow());
            if (kept)
                Rows[size_t(old)].Record = nullptr; // listed twice: the second row starts afresh
            row.Record = record;
            FillDownloadRow(System, row, &sizes);
        }
        // Sorting before indexing matters: RowOf must record the final positions.
        Rows = std::move(rows);
        SortRows();
        RebuildIndex();
        endResetModel();
    });
}

bool TDownloadListModel::UpdateRow(TLocalDownloadinfo* record)
{
    bool updated = false;
    Guarded("function TDownloadSystem.UpdateRow(LDI: TLocalDownloadinfo): boolean", [&] {
        const int row = AssociatedRow(record);
        if (row < 0)
            return;
        TDownloadRow& filled = Rows[size_t(row)];
        const auto before = filled.Texts; // shares the strings
        const bool barsBefore = filled.Progress.Running;
        // No size cache here, so refilling one row never scans the folder.
        FillDownloadRow(System, filled);
        updated = true;
        // Only the cells that show something new are painted again: a running download's
        // name, size and folder stay as they were every 100 ms.
        int first = TDownloadRow::ColumnCount, last = -1;
        for (int column = 0; column < TDownloadRow::ColumnCount; ++column) {
            // The progress bars are drawn in the Status column but are not in Texts, so that
            // column is repainted while bars show and once more when they stop.
            const bool bars = column == TDownloadRow::Status && (barsBefore || filled.Progress.Running);
            if (bars || before[size_t(column)] != filled.Texts[size_t(column)]) {
                // One dataChanged spans the first to the last changed column: if Completed and
                // Speed changed, columns Completed through Speed are repainted.
                first = std::min(first, column);
                last = column;
            }
        }
        if (last >= 0)
            emit dataChanged(index(row, first), index(row, last));
    });
    return updated;
}

int TDownloadListModel::AssociatedRow(const TLocalDownloadinfo* record) const
{
    // A null record gives -1 without a lookup.
    return record ? RowOf.value(record, -1) : -1;
}

void TDownloadListModel::RemoveRow(const TLocalDownloadinfo* record)
{
    const int row = AssociatedRow(record);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    Rows.erase(Rows.begin() + row);
    // Every later row moved up one, so the whole index is rebuilt.
    RebuildIndex();
    endRemoveRows();
}

TLDIList TDownloadListModel::GetSelectedFromList() const
{
    TLDIList selected;
    Guarded("function TDownloadSystem.GetSelectedFromList: TLDIList", [&] {
        QModelIndexList rows = Selection.selectedRows();
        // selectedRows comes in selection order; sorting by row gives list order.
        std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        for (const QModelIndex& index : rows) {
            if (TLocalDownloadinfo* record = Record(index.row()))
                selected.Add(record);
        }
    });
    return selected;
}

void TDownloadListModel::SetFilter(std::function<TLDIList()> filter)
{
    Filter = std::move(filter);
}

void TDownloadListModel::Refresh(bool keepSelection)
{
    Guarded("procedure TForm_Main.PopulateVDT(KeepSelection: boolean)", [&] {
        // Captured as records, not rows: repopulating renumbers the rows.
        const TLDIList selected = keepSelection ? GetSelectedFromList() : TLDIList();
        const TLocalDownloadinfo* current = keepSelection ? Record(Selection.currentIndex().row()) : nullptr;
        // Without a filter the list is emptied.
        PopulateGrid(Filter ? Filter() : TLDIList());
        if (keepSelection)
            SelectRecords(selected, current);
    });
}

void TDownloadListModel::SelectRecords(const TLDIList& records, const TLocalDownloadinfo* current)
{
    const auto rowFlags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    // With nothing selected before, the first row becomes selected and current, and current is
    // ignored.
    if (records.Count() == 0 && !Rows.empty()) {
        Selection.setCurrentIndex(index(0, 0), rowFlags);
        return;
    }
    for (const TLocalDownloadinfo* record : records) {
        const int row = AssociatedRow(record);
        if (row >= 0)
            Selection.select(index(row, 0), rowFlags);
    }
    const int currentRow = AssociatedRow(current);
    if (currentRow >= 0)
        Selection.setCurrentIndex(index(currentRow, 0), QItemSelectionModel::NoUpdate);
}

QVariant TDownloadListModel::SortKey(const TDownloadRow& row, int column) const
{
    switch (column) {
    case TDownloadRow::Completed:
        // Byte counts, seconds and rates sort as numbers, not by their formatted texts; text
        // columns compare lowercased, and any other column sorts by file name.
        return row.CompletedBytes;
    case TDownloadRow::Total:
        return row.Record->FileSize;
    case TDownloadRow::TimeLeft:
        return TimeStringToSeconds(row.Texts[TDownloadRow::TimeLeft]);
    case TDownloadRow::Speed:
        return RateValue(row.Texts[TDownloadRow::Speed]);
    case TDownloadRow::TimeAdded:
        return row.Record->Created;
    case TDownloadRow::Status:
    case TDownloadRow::SavePath:
    case TDownloadRow::Description:
        return row.Texts[column].toLower();
    default:
        return row.Texts[TDownloadRow::FileName].toLower();
    }
}

void TDownloadListModel::SortRows()
{
    // A column out of range, -1 included, leaves the filter's order.
    if (SortedBy < 0 || SortedBy >= TDownloadRow::ColumnCount)
        return;
    // Each row's key once, not twice per comparison.
    std::vector<std::pair<QVariant, size_t>> keys;
    keys.reserve(Rows.size());
    for (size_t row = 0; row < Rows.size(); ++row)
        keys.emplace_back(SortKey(Rows[row], SortedBy), row);
    const bool ascending = Order == Qt::AscendingOrder;
    // stable_sort keeps the filter's order among equal keys in both directions, since descending
    // puts a first only when it is strictly greater.
    std::stable_sort(keys.begin(), keys.end(), [ascending](const auto& a, const auto& b) {
        const QPartialOrdering order = QVariant::compare(a.first, b.first);
        return order == (ascending ? QPartialOrdering::Less : QPartialOrdering::Greater);
    });
    std::vector<TDownloadRow> sorted;
    sorted.reserve(Rows.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(Rows[key.second]));
    Rows = std::move(sorted);
}

void TDownloadListModel::sort(int column, Qt::SortOrder order)
{
    Guarded("procedure TForm_Main.VDT_DownloadsHeaderClick", [&] {
        // Stored first: SortRows reads them, and PopulateGrid sorts by them later.
        SortedBy = column;
        Order = order;
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // The view's persistent indexes are saved as records, then mapped to their new rows; a
        // record not found gives row -1, which index() turns into an invalid index.
        const QModelIndexList before = persistentIndexList();
        std::vector<const TLocalDownloadinfo*> shown;
        for (const QModelIndex& index : before)
            shown.push_back(Record(index.row()));
        SortRows();
        RebuildIndex();
        QModelIndexList after;
        for (qsizetype i = 0; i < before.size(); ++i)
            after.append(index(AssociatedRow(shown[size_t(i)]), before[i].column()));
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    });
}

void TDownloadListModel::RebuildIndex()
{
    RowOf.clear();
    RowOf.reserve(qsizetype(Rows.size()));
    // With a record listed twice, insert overwrites, so AssociatedRow gives its last row.
    for (size_t row = 0; row < Rows.size(); ++row)
        RowOf.insert(Rows[row].Record, int(row));
}
