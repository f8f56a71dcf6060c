// What TDownloadSystem lists, and how a download leaves the program.
#include "coordination/DownloadSystem.h"

#include "engine/CombineParts.h"
#include "engine/Downloader.h"
#include "platform/base/Guard.h"
#include "records/CategoryList.h"
#include "records/LocalDownloadinfo.h"
#include "records/StatusTexts.h"

#include <QFileInfo>
#include <map>

// Wraps the one record in a list so that removal goes through DeleteItems, which aborts a
// downloader that is still running.
void TDownloadSystem::RemoveFromStringGrid(TDownloader* downloader)
{
    Guarded("procedure TDownloadSystem.RemoveFromStringGrid(Downloader: TDownloader)", [&] {
        TLDIList records;
        records.Add(downloader->DownloadInfo);
        DeleteItems(records);
    });
}

void TDownloadSystem::DeleteItems(const TLDIList& records)
{
    Guarded("procedure TForm_Main.DeleteItems(lstLDI: TLDIList; DeleteWarning: boolean)", [&] {
        const TLDIList items = records; // it may be the records list itself
        QList<TDownloader*> running;
        TLDIList idle;
        // A record with a downloader is only taken out of RecordList here, and its downloader is
        // aborted below; a record without one goes to RemoveDownloads, which deletes its dat and
        // part files.
        for (TLocalDownloadinfo* record : items) {
            if (TDownloader* downloader = AssociatedDownloader(record)) {
                running.append(downloader);
                RecordList.Remove(record);
            } else {
                idle.Add(record);
            }
        }
        // Passes false so that the list is refreshed once, at the end of DeleteItems, instead of
        // also after the idle records.
        RemoveDownloads(idle, false);
        for (TDownloader* downloader : running) {
            // A join in progress stops before the parts go.
            if (TDownloadForms* forms = FormsOf(downloader))
                forms->Combiner.reset();
            // Aborts run only after the idle records are gone and after this download's combiner
            // has been reset.
            downloader->Abort();
        }
    });
    RefreshList();
}

void TDownloadSystem::RemoveDownload(TLocalDownloadinfo* record, bool refresh)
{
    // A null listing makes the record look up its own part files.
    Forget(record, nullptr);
    if (refresh)
        RefreshList();
}

void TDownloadSystem::RemoveDownloads(const TLDIList& records, bool refresh)
{
    Guarded("procedure TDownloadSystem.RemoveDownloads(lstLDI: TLDIList)", [&] {
        // Each folder is listed once, sorted, and the listing is shared by every record whose
        // temporary file is in it: 200 records in one folder cost one listing, not 200.
        std::map<QString, QStringList> listings; // by folder
        // Iterates a copy because Forget removes each record from RecordList, which may be the
        // very list passed in.
        for (TLocalDownloadinfo* record : TLDIList(records)) {
            const QFileInfo temp(record->TempFileName());
            if (temp.fileName().isEmpty()) {
                Forget(record, nullptr); // no part files to look for
                continue;
            }
            auto listing = listings.find(temp.path());
            if (listing == listings.end())
                listing = listings.emplace(temp.path(), SortedFileNames(temp.path())).first;
            Forget(record, &listing->second);
        }
    });
    if (refresh)
        RefreshList();
}

// The removal handler sees the record before any of its files are deleted; ReleaseRecord comes
// last because every earlier step still uses the record pointer.
void TDownloadSystem::Forget(TLocalDownloadinfo* record, const QStringList* folderNames)
{
    Guarded("procedure TDownloadSystem.RemoveDownload(LDI: TLocalDownloadinfo)", [&] {
        if (!record)
            return;
        // The handler is copied into a local and called only when OnDownloadRemoved is set.
        if (const auto handler = OnDownloadRemoved)
            handler(record);
        record->DeleteDatFile();
        if (folderNames)
            record->DeletePartFiles(*folderNames);
        else
            record->DeletePartFiles();
        RecordList.Remove(record);
        ReleaseRecord(record);
    });
}

void TDownloadSystem::PopulateGrid(const TLDIList& records)
{
    ListModel->PopulateGrid(records);
}

bool TDownloadSystem::UpdateRow(TLocalDownloadinfo* record)
{
    // NotifyChange runs whether or not the model found a row, and the model's answer is returned
    // unchanged.
    const bool updated = ListModel->UpdateRow(record);
    NotifyChange(record);
    return updated;
}

int TDownloadSystem::AssociatedRow(const TLocalDownloadinfo* record) const
{
    return ListModel->AssociatedRow(record);
}

TLDIList TDownloadSystem::GetSelectedFromList() const
{
    return ListModel->GetSelectedFromList();
}

void TDownloadSystem::RefreshList()
{
    // A main window refills its own list while keeping the selection; a host with no main window
    // refreshes the model only if it keeps a list, and otherwise nothing is refreshed.
    Guarded("procedure TForm_Main.PopulateVDT(KeepSelection: boolean)", [&] {
        if (Host.MainWindow)
            Host.MainWindow->PopulateVDT(true);
        else if (Host.KeepsList)
            ListModel->Refresh(true);
    });
}

// The filter is stored in the model before the refresh, so that refresh already uses it; each
// closure captures this and reads RecordList when it is called.
void TDownloadSystem::Show(const char* signature, std::function<TLDIList()> filter)
{
    Guarded(signature, [&] {
        ListModel->SetFilter(std::move(filter));
        ListModel->Refresh(false);
    });
}

void TDownloadSystem::ShowAll()
{
    Show("procedure TDownloadSystem.ShowAll", [this] { return RecordList; });
}

void TDownloadSystem::ShowStatus(const QString& status)
{
    Show("procedure TDownloadSystem.ShowStatus(Status: string)", [this, status] {
        // Any status other than Downloading is matched against each record's status text.
        if (status != StatusTexts().Downloading)
            return RecordList.GetByStatus(status);
        // Everything with a downloader: also waiting in a dialog, for a retry, or joining.
        TLDIList running;
        for (const TDownloader* downloader : Active)
            running.Add(downloader->DownloadInfo);
        return running;
    });
}

void TDownloadSystem::ShowAllStatus()
{
    Show("procedure TDownloadSystem.ShowAllStatus", [this] { return RecordList.GetNotDone(); });
}

void TDownloadSystem::ShowCategory(const QString& categoryName)
{
    Show("procedure TDownloadSystem.ShowCategory(CategoryName: string)", [this, categoryName] {
        TLDIList listed;
        // An unknown category name gives an empty list.
        const TCategory* category = CategoryList().GetByName(categoryName);
        if (!category)
            return listed;
        listed = RecordList.GetByCategory(category);
        // The records of each sub-category are appended after the category's own records.
        for (const TCategory* below : CategoryList().GetSubCategories(category)) {
            for (TLocalDownloadinfo* record : RecordList.GetByCategory(below))
                listed.Add(record);
        }
        return listed;
    });
}

void TDownloadSystem::ShowAllCategory()
{
    Show("procedure TDownloadSystem.ShowAllCategory", [this] { return RecordList.GetWithCategory(); });
}

void TDownloadSystem::ShowHistory(const QString& period)
{
    Show("procedure TDownloadSystem.ShowHistory(Period: string)", [this, period] {
        const TStatusTexts& texts = StatusTexts();
        // Hours24 gives 1, so the list holds the records done since Now() minus one day; any
        // period that is not one of the three gives 0, which means done since now.
        const double days = period == texts.Hours24 ? 1 : period == texts.Days7 ? 7 : period == texts.Days30 ? 30 : 0;
        return RecordList.GetDoneSince(Now() - days);
    });
}
