// The download list: the bars and colours its delegate paints, the progress the model
// gives it, the column layout and sorting, and what refreshing one row costs.
#include "coordination/DownloadListModel.h"
#include "engine/Downloader.h"
#include "records/GeneralFunctions.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/coordination/SystemHarness.h"
#include "ui/DownloadListDelegate.h"
#include "ui/DownloadListView.h"
#include "ui/ThemeColor.h"
#include "ui/translation/Translator.h"

#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// At 106 pixels a fraction maps one to one onto pixels inside the frame, so a Whole of 0.42 paints
// a run of 42 pixels.
constexpr int CellWidth = 106; // 100 pixels inside the frames
constexpr int CellHeight = 24;

// A white base with black text, on which StatusTextColor leaves a stored colour as it is and the
// bar frames' insides read as plain white.
QPalette LightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    return palette;
}

// The lengths of the runs of color along row y of image.
std::vector<int> Runs(const QImage& image, int y, const QColor& color)
{
    // Counts only pixels exactly equal to color; any other colour ends the current run, so
    // anti-aliased edges split or shorten runs. Example: gray, done, done, done, gray gives {3}.
    std::vector<int> runs;
    int length = 0;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, y) == color) {
            ++length;
        } else if (length > 0) {
            runs.push_back(length);
            length = 0;
        }
    }
    // A run that reaches the right edge has no pixel after it to close it, so it is added here.
    if (length > 0)
        runs.push_back(length);
    return runs;
}
}

// Each slot's pixels are its Share of 100 times its Done, rounded: three slots of 0.25, 0.25 and
// 0.5 done 0.8, 0.5 and 0.2 give 20, 12.5 rounded to 13, and 10. A slot past 99 % fills its whole
// share, so 0.5 times 0.995 paints 50.
TEST(DownloadListDelegate, BarsFollowTheWholeFileAndEachSlot)
{
    const QColor done = StoredColor(StatusColors().DoneColor, LightPalette());
    const QColor downloading = StoredColor(StatusColors().DownloadingColor, LightPalette());
    const struct {
        const char* name;
        TDownloadProgress progress;
        std::vector<int> whole, slotRuns;
    } cases[] = {
        {"three slots", {true, 0.42, {{0.25, 0.8}, {0.25, 0.5}, {0.5, 0.2}}}, {42}, {20, 13, 10}},
        {"last slot over 99 % fills its share", {true, 0.9, {{0.5, 0.6}, {0.5, 0.995}}}, {90}, {30, 50}},
        {"one slot over 99 %", {true, 0.995, {{1.0, 0.992}}}, {100}, {100}},
        {"nothing yet", {true, 0, {{0.5, 0}, {0.5, 0}}}, {}, {}},
        {"unknown or zero size: no slots, no bars", {true, 0, {}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(CellWidth, CellHeight, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QPainter painter(&image);
        TDownloadListDelegate::PaintProgress(painter, image.rect(), c.progress, LightPalette());
        painter.end();
        // The whole-file bar is read along the upper quarter of the cell and the slot bars along
        // the lower quarter, so the two bars must not overlap.
        EXPECT_EQ(Runs(image, CellHeight / 4, done), c.whole);
        EXPECT_EQ(Runs(image, CellHeight * 3 / 4, downloading), c.slotRuns);
        // The frames' insides are the palette's base, not a fixed white.
        EXPECT_EQ(image.pixelColor(CellWidth - 4, CellHeight / 4), c.whole == std::vector<int>{100} ? done : Qt::white);
    }
}

TEST(ThemeColor, StoredValuesBecomeColoursOfThePalette)
{
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    const struct {
        uint32_t value;
        bool standard;
        QColor expected;
    } cases[] = {
        {0x0000FFFF, false, QColor(255, 255, 0)},      // 0x00BBGGRR
        {0x00000000, true, QColor(230, 230, 230)},     // black in the standard theme: the text colour
    };
    // With standard set, black becomes the palette's text colour; without it, the value is read as
    // RGB.
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::number(c.value, 16).toStdString());
        EXPECT_EQ(StatusTextColor(c.value, dark, c.standard), c.expected);
    }
    // Plain RGB values come back as stored whatever the palette, while values with the 0x80 high
    // byte are taken from the palette's roles.
    EXPECT_EQ(StoredColor(0x000000FF, dark), QColor(255, 0, 0));
    EXPECT_EQ(StoredColor(0x80000005, dark), QColor(30, 30, 30)); // window background
    EXPECT_EQ(StoredColor(0x8000000F, dark), QColor(50, 50, 50)); // button face
    // Dark colours on the dark base are lightened until readable; on white they stay.
    for (const uint32_t value : {0x00008080u, 0x00FF0000u, 0x00000000u, 0x00000080u}) {
        SCOPED_TRACE(QString::number(value, 16).toStdString());
        const QColor shown = StatusTextColor(value, dark, false);
        EXPECT_GT(shown.lightnessF(), StoredColor(value, dark).lightnessF());
        // Compares against the dark palette's stored colour on purpose, since a plain RGB value
        // does not depend on the palette.
        EXPECT_EQ(StatusTextColor(value, LightPalette(), false), StoredColor(value, dark));
    }
}

class ListViewTest : public DownloadSystemTest {
protected:
    // Walks visual positions and maps each to its logical column, so a moved section appears where
    // the user put it; hidden sections are skipped.
    QStringList VisibleColumnsInOrder(const TDownloadListView& view)
    {
        QStringList titles;
        const QHeaderView* head = view.header();
        for (int visual = 0; visual < head->count(); ++visual) {
            const int column = head->logicalIndex(visual);
            if (!head->isSectionHidden(column))
                titles.append(system->List().headerData(column, Qt::Horizontal).toString());
        }
        return titles;
    }
};

TEST_F(ListViewTest, ColumnsStartAsDefaultsAndPersistTheirLayout)
{
    Create();
    {
        // Scoped so this view is destroyed before the second one loads, which then sees only what
        // SaveVDTConfiguration wrote.
        TDownloadListView view(*system, nullptr);
        view.LoadListConfiguration();
        EXPECT_EQ(VisibleColumnsInOrder(view),
                  QStringList({"File Name", "Status", "Completed", "Total", "Time Left", "kB/s", "Save Path"}));
        const QList<QAction*> entries = view.ColumnsMenu()->actions();
        // One menu entry per column, indexed by the same TDownloadRow values as the header's
        // logical columns.
        ASSERT_EQ(entries.size(), Setting::DownloadColumnCount);
        EXPECT_FALSE(entries[TDownloadRow::TimeAdded]->isChecked());
        EXPECT_FALSE(entries[TDownloadRow::Description]->isChecked());
        EXPECT_EQ(view.header()->sortIndicatorSection(), 0);
        for (int column = 0; column < Setting::DownloadColumnCount; ++column) {
            if (view.header()->isSectionHidden(column))
                continue;
            const QString title = system->List().headerData(column, Qt::Horizontal).toString();
            EXPECT_GT(view.header()->sectionSize(column), view.header()->fontMetrics().horizontalAdvance(title))
                << "a width never set does not clip its title: " << title.toStdString();
        }

        // The menu and the header are one: unchecking hides, the header's state shows.
        entries[TDownloadRow::Total]->setChecked(false);
        EXPECT_TRUE(view.header()->isSectionHidden(TDownloadRow::Total));
        view.header()->setSectionHidden(TDownloadRow::Description, false);
        // Emitting aboutToShow makes the menu reread the header, which is how a section shown
        // directly through the header gets its tick.
        emit view.ColumnsMenu()->aboutToShow();
        EXPECT_TRUE(view.ColumnsMenu()->actions()[TDownloadRow::Description]->isChecked());

        view.header()->moveSection(view.header()->visualIndex(TDownloadRow::SavePath), 0);
        view.header()->resizeSection(TDownloadRow::FileName, 240);
        // Two clicks on one section: the first sorts ascending, the second flips to descending,
        // which is what gets saved.
        emit view.header()->sectionClicked(TDownloadRow::Speed);
        emit view.header()->sectionClicked(TDownloadRow::Speed);
        view.SaveVDTConfiguration();
    }
    TDownloadListView again(*system, nullptr);
    again.LoadListConfiguration();
    // Total is gone because it was unchecked, Description appears because it was shown through the
    // header, and Save Path leads because it was moved to visual position 0.
    EXPECT_EQ(VisibleColumnsInOrder(again), QStringList({"Save Path", "File Name", "Status", "Completed", "Time Left",
                                                         "kB/s", "Description"}));
    EXPECT_EQ(again.header()->sectionSize(TDownloadRow::FileName), 240);
    EXPECT_GT(Read(Setting::DownloadColumn(TDownloadRow::Total).Width), Setting::MinimumColumnWidth)
        << "a hidden column keeps its width";
    EXPECT_EQ(system->List().SortColumn(), TDownloadRow::Speed);
    EXPECT_EQ(system->List().SortOrder(), Qt::DescendingOrder);

    // Another theme brings its background; the standard one keeps the desktop's.
    Write(Setting::ColorTheme, 1);
    again.ApplyColorTheme();
    EXPECT_EQ(again.palette().color(QPalette::Base), QColor(0xFF, 0xFB, 0xF0));
    Write(Setting::ColorTheme, 0);
    again.ApplyColorTheme();
    EXPECT_EQ(again.palette().color(QPalette::Base), QPalette().color(QPalette::Base));

    // Hiding every column leaves the last one standing.
    for (QAction* entry : again.ColumnsMenu()->actions())
        entry->setChecked(false);
    EXPECT_EQ(again.header()->count() - again.header()->hiddenSectionCount(), 1);
}

// A Status column whose width was never set shows every status of the language in
// use whole, in English and in the longer German; a width the user set still wins.
TEST_F(ListViewTest, StatusColumnFitsTheWidestStatusOfTheLanguage)
{
    Create();
    const auto fits = [&](const char* language) {
        SCOPED_TRACE(language);
        TDownloadListView view(*system, nullptr);
        view.LoadListConfiguration();
        const int width = view.header()->sectionSize(TDownloadRow::Status);
        // Only statuses no wider than StatusRoom average characters must fit; longer ones may be
        // clipped rather than widen the column.
        const int room = TDownloadListView::StatusRoom * view.fontMetrics().averageCharWidth();
        for (const QString& status : AllStatusTexts()) {
            const int advance = view.fontMetrics().horizontalAdvance(status);
            if (advance <= room)
                EXPECT_GT(width, advance) << status.toStdString();
        }
        EXPECT_GT(width, view.fontMetrics().horizontalAdvance(StatusTexts().FileNotFound));
        // The default width stays within 40 pixels of that room, so a long status sentence cannot
        // crowd out the other columns.
        EXPECT_LT(width, room + 40) << "a long sentence does not crowd out the other columns";
    };
    fits("English");
    CreateTranslator(QStringLiteral(CORVANE_BIN_DIR "/Translations/"));
    ASSERT_TRUE(Translator()->LoadLanguage("Deutsch.cvt"));
    LoadStatusTexts();
    EXPECT_EQ(StatusTexts().FileNotFound, "Datei nicht gefunden");
    fits("Deutsch");
    // Drops the German translation and reloads the status texts so later tests see English again.
    DestroyTranslator();
    LoadStatusTexts();

    // A stored width takes precedence over the computed default, even when it is narrower than
    // some statuses.
    Write(Setting::DownloadColumn(TDownloadRow::Status).Width, 90);
    TDownloadListView view(*system, nullptr);
    view.LoadListConfiguration();
    EXPECT_EQ(view.header()->sectionSize(TDownloadRow::Status), 90);
}

TEST_F(ListViewTest, HeaderClicksSortFlipAndClear)
{
    // Sizes of 300, 100 and 200 put Total order at odds with name order, so a sort by Total is
    // visible. The list starts in name order.
    StoreRecord(Path("dl/b.bin"), StatusTexts().Paused, 300);
    StoreRecord(Path("dl/a.bin"), StatusTexts().Paused, 100);
    StoreRecord(Path("dl/c.bin"), StatusTexts().Paused, 200);
    Create();
    TDownloadListView view(*system, nullptr);
    view.LoadListConfiguration();
    system->ShowAll();
    const auto names = [&] {
        QStringList listed;
        for (int row = 0; row < system->List().rowCount(); ++row)
            listed.append(system->List().Row(row)->Texts[TDownloadRow::FileName]);
        return listed;
    };
    EXPECT_EQ(names(), QStringList({"a.bin", "b.bin", "c.bin"}));
    const struct {
        QStringList expected;
        Qt::SortOrder order;
    } clicks[] = {
        {{"a.bin", "c.bin", "b.bin"}, Qt::AscendingOrder},
        {{"b.bin", "c.bin", "a.bin"}, Qt::DescendingOrder},
        {{"a.bin", "c.bin", "b.bin"}, Qt::AscendingOrder},
    };
    for (const auto& click : clicks) {
        emit view.header()->sectionClicked(TDownloadRow::Total);
        EXPECT_EQ(names(), click.expected);
        EXPECT_EQ(view.header()->sortIndicatorOrder(), click.order);
    }
    // Column -1 clears sorting, and that -1 is what gets stored.
    view.SortBy(-1, Qt::AscendingOrder);
    view.SaveVDTConfiguration();
    EXPECT_EQ(Read(Setting::VDT_Downloads_SortByColumn), -1);
}

TEST_F(ListViewTest, RefreshingOneRowKeepsItsBytesWithoutListingTheFolder)
{
    // The bytes already fetched are counted from files next to the returned path; a file with
    // suffix .0 holding 1,000 bytes makes Completed 1,000.
    const QString parts = StoreRecord(Path("dl/parts.bin"), StatusTexts().Paused, 5'000);
    ASSERT_TRUE(WriteWholeFile(parts + ".0", Content(1'000)));
    Create();
    system->ShowAll();
    TLocalDownloadinfo* record = system->Records().Get(0);
    // A part file that appears later is not looked for by a row refresh ...
    ASSERT_TRUE(WriteWholeFile(parts + ".1000", Content(500)));
    record->Description = "changed";
    // UpdateRow rebuilds one row's texts from the record without listing the folder again, so the
    // newer file with suffix .1000 is not counted yet.
    ASSERT_TRUE(system->UpdateRow(record));
    EXPECT_EQ(RowOf(record)->Texts[TDownloadRow::Description], "changed");
    EXPECT_EQ(RowOf(record)->Texts[TDownloadRow::Completed], BytesToPresentableString(1'000));
    // ... but by the next refill of the list.
    system->RefreshList();
    // RefreshList looks at the folder again, so Completed becomes 1,000 plus 500.
    EXPECT_EQ(RowOf(record)->Texts[TDownloadRow::Completed], BytesToPresentableString(1'500));
}

TEST_F(ListViewTest, RunningDownloadGivesItsSlotsToTheBars)
{
    QTemporaryDir root;
    // 4 MiB served at 256 KiB per second takes about 16 seconds, so the download is still running
    // when its bars are checked.
    const QByteArray body = Content(4 * 1024 * 1024);
    ASSERT_TRUE(WriteWholeFile(root.path() + "/big.bin", body));
    ASSERT_TRUE(nginx.Start(root.path(), {.limitRate = 256 * 1024})) << nginx.Error().toStdString();
    Write(Setting::SplitParts, 3);
    Create();
    system->ShowAll();
    TLocalDownloadinfo* record = Add(nginx.Url("big.bin"), "dl/big.bin");
    // Progress is read as a pointer through ProgressRole on the Status column, so each check must
    // follow an UpdateRow to see current values.
    const auto progress = [&] {
        const int row = system->AssociatedRow(record);
        const QVariant value = system->List().index(row, TDownloadRow::Status).data(TDownloadListModel::ProgressRole);
        return value.value<const TDownloadProgress*>();
    };
    ASSERT_TRUE(WaitFor([&] {
        system->UpdateRow(record);
        const TDownloadProgress* now = progress();
        // Waits for all three slots from SplitParts and some progress, above 2 % or about 84 KB,
        // before checking shares and done fractions.
        return now && now->Running && now->Slots.size() == 3 && now->Whole > 0.02;
    }));
    const TDownloadProgress* now = progress();
    double shares = 0;
    for (const TSlotProgress& slot : now->Slots) {
        shares += slot.Share;
        EXPECT_GE(slot.Done, 0.0);
        EXPECT_LE(slot.Done, 1.0);
    }
    // The slots' shares split the whole file between them, so they sum to one within
    // floating-point error.
    EXPECT_NEAR(shares, 1.0, 1e-9);
    EXPECT_LT(now->Whole, 1.0);

    // Paused, the row shows text again.
    system->AssociatedDownloader(record)->Pause();
    // A paused download no longer has a downloader, so the next row update has only the record to
    // show and reports Running as false.
    ASSERT_TRUE(WaitFor([&] { return !system->AssociatedDownloader(record); }));
    system->UpdateRow(record);
    EXPECT_FALSE(progress()->Running);
}
