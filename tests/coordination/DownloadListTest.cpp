// The download list's rows: their texts, the filters, and the item model with its
// selection, on records loaded from record files.
#include "records/CategoryList.h"
#include "records/GeneralFunctions.h"
#include "records/QtDateTime.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/coordination/SystemHarness.h"
#include "tests/support/FolderScanCounter.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
// Helpers that read the list back as file names, by row order, by sorted order or by selection,
// and find a stored record by its file name.
class ListTest : public DownloadSystemTest {
protected:
    // The file names of the listed rows, in list order.
    QStringList Listed()
    {
        // The names are read through Row(row), so their order is the model's current filter and
        // sort order, not the order of the records.
        QStringList names;
        for (int row = 0; row < system->List().rowCount(); ++row)
            names.append(system->List().Row(row)->Texts[TDownloadRow::FileName]);
        return names;
    }
    // The filter cases compare against this sorted copy, so that only membership matters there and
    // not the order the filter produced.
    QStringList ListedSorted()
    {
        QStringList names = Listed();
        names.sort();
        return names;
    }
    TLocalDownloadinfo* Named(const QString& fileName) const
    {
        for (TLocalDownloadinfo* record : system->Records()) {
            if (record->LocalFileName.endsWith("/" + fileName))
                return record;
        }
        return nullptr;
    }
    QStringList Selected() const
    {
        QStringList names;
        // Only the part after the last '/' is kept. The sorting test expects these names in the
        // list's row order.
        for (const TLocalDownloadinfo* record : system->GetSelectedFromList())
            names.append(record->LocalFileName.mid(record->LocalFileName.lastIndexOf('/') + 1));
        return names;
    }
};
}

TEST_F(ListTest, RowTextsComeFromTheRecordAndItsPartFiles)
{
    // The record's total is 5'000 bytes and its part files hold 1'000 and 500 bytes. The Completed
    // text is therefore the sum of the part files, 1'500, while Total comes from the record.
    const QString parts = StoreRecord(Path("dl/parts.bin"), StatusTexts().Paused, 5'000,
                                      [](TLocalDownloadinfo& r) { r.Description = "two parts"; });
    ASSERT_TRUE(WriteWholeFile(parts + ".0", Content(1'000)));
    ASSERT_TRUE(WriteWholeFile(parts + ".1000", Content(500)));
    // A record with size 0 shows the Unknown text as its total, not "0 bytes", while Completed
    // still shows 0.
    StoreRecord(Path("dl/zero.bin"), StatusTexts().Paused, 0);
    // A finished record has no part files, yet its Completed text equals its full size.
    StoreRecord(Path("dl/done.bin"), StatusTexts().Done, 123'456);
    Create();
    // ShowAll lifts every filter, so each stored record gets a row.
    system->ShowAll();
    const struct {
        QString name, completed, total, status;
    } cases[] = {
        {"parts.bin", BytesToPresentableString(1'500), BytesToPresentableString(5'000), StatusTexts().Paused},
        {"zero.bin", BytesToPresentableString(0), StatusTexts().Unknown, StatusTexts().Paused},
        {"done.bin", BytesToPresentableString(123'456), BytesToPresentableString(123'456), StatusTexts().Done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const TLocalDownloadinfo* record = Named(c.name);
        ASSERT_NE(record, nullptr);
        const auto row = RowOf(record);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->Texts[TDownloadRow::FileName], c.name);
        EXPECT_EQ(row->Texts[TDownloadRow::Status], c.status);
        EXPECT_EQ(row->Texts[TDownloadRow::Completed], c.completed);
        EXPECT_EQ(row->Texts[TDownloadRow::Total], c.total);
        // None of these rows is running, so the time-left and speed cells stay empty.
        EXPECT_EQ(row->Texts[TDownloadRow::TimeLeft], "");
        EXPECT_EQ(row->Texts[TDownloadRow::Speed], "");
        // The save path is the folder of the local file, with its trailing slash.
        EXPECT_EQ(row->Texts[TDownloadRow::SavePath], Path("dl/"));
        const QDateTime added = ToQDateTime(record->Created);
        // The time-added text is the locale's short date, then a space, then the locale's long
        // time of Created.
        EXPECT_EQ(row->Texts[TDownloadRow::TimeAdded], QLocale().toString(added.date(), QLocale::ShortFormat) + " "
                                                           + QLocale().toString(added.time(), QLocale::LongFormat));
    }
    EXPECT_EQ(RowOf(Named("parts.bin"))->Texts[TDownloadRow::Description], "two parts");
}

// Each record's row changes every 100 ms while it runs: refreshing one row of a long
// list never lists the partial-downloads folder, and a whole refill lists it once.
TEST_F(ListTest, RefreshingARowNeverListsThePartFolder)
{
    constexpr int count = 1'000;
    // Each part file holds i % 7 * 100 bytes, so file-6.bin holds 600.
    const QStringList temps = StoreRecords(count, "dl", StatusTexts().Paused, 8'000);
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(WriteWholeFile(temps[i] + ".0", Content(i % 7 * 100)));
    Create();
    system->ShowAll();
    ASSERT_EQ(system->List().rowCount(), count);
    // The counter is started only after the first fill, so the scan made by that fill is not
    // counted.
    FolderScanCounter scans(Read(Setting::PartialDownloadsDirectory));
    ASSERT_TRUE(scans.Watching());

    QSignalSpy changes(&system->List(), &QAbstractItemModel::dataChanged);
    // Every record changes status and has its row updated. Zero scans afterwards shows that
    // updating a row does not re-read the folder to get the completed bytes.
    for (TLocalDownloadinfo* record : system->Records()) {
        record->SetStatus(StatusTexts().Scheduled);
        ASSERT_TRUE(system->UpdateRow(record));
    }
    EXPECT_EQ(scans.Scans(), 0);
    // Only the changed cells are announced, so the view paints no more than those.
    ASSERT_EQ(changes.size(), count);
    EXPECT_EQ(changes[0][0].toModelIndex().column(), int(TDownloadRow::Status));
    EXPECT_EQ(changes[0][1].toModelIndex().column(), int(TDownloadRow::Status));
    changes.clear();
    // Updating an unchanged row still returns true, but it announces nothing.
    ASSERT_TRUE(system->UpdateRow(Named("file-6.bin")));
    EXPECT_TRUE(changes.isEmpty()) << "nothing new, nothing to paint";
    TLocalDownloadinfo* sixth = Named("file-6.bin");
    EXPECT_EQ(RowOf(sixth)->Texts[TDownloadRow::Status], StatusTexts().Scheduled);
    // The 600 is 6 % 7 * 100. It is still shown after the status change, even though no scan was
    // made.
    EXPECT_EQ(RowOf(sixth)->Texts[TDownloadRow::Completed], BytesToPresentableString(600)) << "the bytes stay";

    system->RefreshList();
    // A whole refill reads the folder once for all 1'000 rows.
    EXPECT_EQ(scans.Scans(), 1);
}

TEST_F(ListTest, FiltersByStatusCategoryTreeAndHistory)
{
    // In the tree Audio comes before Video, unlike in the file.
    ASSERT_TRUE(WriteWholeFile(Path("cat.dat"), "Media\tmkv\tNo\t\tYes\r\n"
                                                "\tVideo\tmp4\tNo\t\tYes\r\n"
                                                "\tAudio\tmp3\tNo\t\tYes\r\n"
                                                "Other\tzip\tNo\t\tYes\r\n"));
    TCategoryTree& tree = CategoryList().Tree();
    tree.AddNode(tree.Root(), "All");
    CategoryList().AddCategoriesToTreeView(tree.AddNode(tree.Root(), "Categories"));
    const TDateTime now = Now();
    // Each record holds 10 bytes, and its category is looked up by name. LastActivity goes back by
    // daysAgo days, so 0.5 is half a day.
    const auto stored = [&](const QString& name, const QString& status, const QString& category, double daysAgo) {
        StoreRecord(Path("dl/" + name), status, 10, [&](TLocalDownloadinfo& r) {
            r.Category = CategoryList().GetByName(category);
            r.LastActivity = now - daysAgo;
        });
    };
    stored("video.mp4", StatusTexts().Paused, "Video", 1);
    stored("media.mkv", StatusTexts().Done, "Media", 6);
    stored("audio.mp3", StatusTexts().Done, "Audio", 0.5);
    stored("other.zip", StatusTexts().Done, "Other", 8);
    // An empty category name gives none.bin no category, so ShowAllCategory leaves it out.
    stored("none.bin", StatusTexts().Scheduled, "", 40);
    // With -1 the list is not sorted, so the order Listed() returns is the order the filter
    // produced.
    Write(Setting::VDT_Downloads_SortByColumn, -1); // unsorted: the filter's order shows
    Create();
    // The fatal tester aborts the test on the first model inconsistency during any of the filter
    // switches below.
    QAbstractItemModelTester tester(&system->List(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    system->ShowCategory("media");
    EXPECT_EQ(Listed(), (QStringList{"media.mkv", "audio.mp3", "video.mp4"}));
    // A record outside the current filter gets no row from UpdateRow, which returns false, and the
    // row count stays at 3.
    EXPECT_FALSE(system->UpdateRow(Named("other.zip")));
    EXPECT_EQ(system->List().rowCount(), 3);

    const struct {
        std::function<void()> show;
        QStringList listed; // sorted
    } cases[] = {
        {[&] { system->ShowCategory("Audio"); }, {"audio.mp3"}},
        {[&] { system->ShowCategory("nothing"); }, {}},
        {[&] { system->ShowAllCategory(); }, {"audio.mp3", "media.mkv", "other.zip", "video.mp4"}},
        {[&] { system->ShowStatus(StatusTexts().Done); }, {"audio.mp3", "media.mkv", "other.zip"}},
        {[&] { system->ShowStatus(StatusTexts().Downloading); }, {}},
        {[&] { system->ShowAllStatus(); }, {"none.bin", "video.mp4"}},
        {[&] { system->ShowHistory(StatusTexts().Hours24); }, {"audio.mp3"}},
        {[&] { system->ShowHistory(StatusTexts().Days7); }, {"audio.mp3", "media.mkv"}},
        {[&] { system->ShowHistory(StatusTexts().Days30); }, {"audio.mp3", "media.mkv", "other.zip"}},
        {[&] { system->ShowHistory(StatusTexts().Today); }, {}},
        {[&] { system->ShowAll(); }, {"audio.mp3", "media.mkv", "none.bin", "other.zip", "video.mp4"}},
    };
    for (const auto& c : cases) {
        c.show();
        EXPECT_EQ(ListedSorted(), c.listed);
    }
}

TEST_F(ListTest, SortingAndRefillingKeepTheSelection)
{
    // The stored sizes are 300, 100 and 200, so an ascending sort by Total gives b, c, a.
    for (const auto& [name, size] : {std::pair{"a.bin", 300}, {"b.bin", 100}, {"c.bin", 200}})
        StoreRecord(Path(QString("dl/") + name), StatusTexts().Paused, size);
    Write(Setting::VDT_Downloads_SortByColumn, int(TDownloadRow::Total));
    Create();
    TDownloadListModel& list = system->List();
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    system->ShowAll();
    EXPECT_EQ(Listed(), (QStringList{"b.bin", "c.bin", "a.bin"}));
    EXPECT_EQ(list.headerData(0, Qt::Horizontal).toString(), "File Name");

    const auto select = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    // Rows 2 and 0 (a.bin and b.bin) are selected, and a.bin is made current without changing the
    // selection.
    list.SelectionModel()->select(list.index(2, 0), select);
    list.SelectionModel()->select(list.index(0, 0), select);
    list.SelectionModel()->setCurrentIndex(list.index(2, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(Selected(), (QStringList{"b.bin", "a.bin"}));

    // After the descending sort, the selection stays on the same records at their new rows, not on
    // rows 2 and 0.
    list.sort(TDownloadRow::Total, Qt::DescendingOrder);
    EXPECT_EQ(Listed(), (QStringList{"a.bin", "c.bin", "b.bin"}));
    EXPECT_EQ(Selected(), (QStringList{"a.bin", "b.bin"}));
    system->RefreshList();
    EXPECT_EQ(Selected(), (QStringList{"a.bin", "b.bin"}));
    // The refill also keeps the current index on a.bin.
    EXPECT_EQ(list.Record(list.SelectionModel()->currentIndex().row()), Named("a.bin"));

    system->RemoveDownload(Named("c.bin"));
    EXPECT_EQ(Listed(), (QStringList{"a.bin", "b.bin"}));
    // Once c.bin is removed, b.bin moves up to row 1, and AssociatedRow reports the new row.
    EXPECT_EQ(system->AssociatedRow(Named("b.bin")), 1);
    list.SelectionModel()->clearSelection();
    // With the selection cleared, Refresh(true) selects the first row.
    list.Refresh(true);
    EXPECT_EQ(Selected(), QStringList{"a.bin"}) << "without a selection the first row is chosen";
}
