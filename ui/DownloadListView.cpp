/*
 * Shows the download system's list model in a tree view that paints through the download delegate
 * and sorts by the model's own rules. A header click sorts by that column or reverses its order, a
 * click on the header's empty space drops the sort, and SortBy keeps the model, the delegate's
 * tint and the header's indicator in step. Column widths, order, visibility and sort are read from
 * and written to the settings. A menu of checkable columns hides and shows them, and the scroll
 * place is carried across each model reset.
 */
#include "ui/DownloadListView.h"

#include "coordination/DownloadSystem.h"
#include "platform/base/Guard.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "ui/DownloadListDelegate.h"
#include "ui/ThemeColor.h"
#include "ui/WindowGeometry.h"
#include "ui/translation/Translator.h"

#include <QAccessible>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <numeric>

using namespace Setting;

TDownloadListView::TDownloadListView(TDownloadSystem& system, QWidget* parent)
    : QTreeView(parent)
    , System(system)
    , Painter(new TDownloadListDelegate(this))
    , Columns(new QMenu(this))
{
    TDownloadListModel& model = System.List();
    setModel(&model);
    // The selection model is the list model's own, so whoever holds the model sees the rows
    // selected here.
    setSelectionModel(model.SelectionModel());
    setItemDelegate(Painter);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectRows);
    setDragEnabled(true);
    setDragDropMode(DragOnly);
    setDefaultDropAction(Qt::MoveAction);
    setSortingEnabled(false); // header clicks sort by the list's own rules

    QHeaderView* head = header();
    head->setSectionsMovable(true);
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(true);
    head->setStretchLastSection(true); // the last visible column absorbs width changes
    head->setMinimumSectionSize(MinimumColumnWidth);
    head->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter sees presses in the header's viewport, including ones past the last section,
    // which eventFilter turns into dropping the sort.
    head->viewport()->installEventFilter(this);
    connect(head, &QHeaderView::sectionClicked, this, [this](int column) { HeaderClicked(column); });
    connect(head, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Columns->popup(header()->viewport()->mapToGlobal(at)); });
    // Rebuilt before each showing, so the check marks follow columns hidden or shown since,
    // including an uncheck that was refused.
    connect(Columns, &QMenu::aboutToShow, this, [this] { RebuildColumnsMenu(); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this] {
        if (OnOpen)
            OnOpen();
    });
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { RememberScroll(); });
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { RestoreScroll(); });
    RebuildColumnsMenu();
    // Starts with the model's current sort, so the header indicator and the tint match it.
    SortBy(model.SortColumn(), model.SortOrder());
}

TDownloadListView::~TDownloadListView() = default;

QMenu* TDownloadListView::ColumnsMenu()
{
    return Columns;
}

void TDownloadListView::RebuildColumnsMenu()
{
    Columns->clear();
    for (int column = 0; column < DownloadColumnCount; ++column) {
        // One checkable entry per column in logical order, titled with the translated header text
        // and checked while the section is shown.
        QAction* action = Columns->addAction(Translate(QString::fromLatin1(DownloadColumn(column).HeaderText)));
        action->setCheckable(true);
        action->setChecked(!header()->isSectionHidden(column));
        connect(action, &QAction::toggled, this, [this, column](bool visible) {
            Guarded("procedure TForm_Main.ColumnsMenuItemClick(Sender: TObject)", [&] {
                // The last visible column stays: a list without columns cannot be mended.
                if (!visible && header()->count() - header()->hiddenSectionCount() <= 1)
                    return;
                // Reached only while another column stays shown: with ten columns and nine hidden,
                // count minus hidden is 1 and the uncheck returns above, and the next rebuild puts
                // its check mark back.
                header()->setSectionHidden(column, !visible);
            });
        });
    }
}

void TDownloadListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // Screen readers learn of changes through the base view.
    if (QAccessible::isActive() || !topLeft.isValid() || topLeft.row() != bottomRight.row()) {
        QTreeView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // A change within one row repaints only the union of its changed cells' rectangles; columns 2
    // to 4 of a row give one rectangle covering all three.
    QRect cells;
    for (int column = topLeft.column(); column <= bottomRight.column(); ++column)
        cells |= visualRect(topLeft.siblingAtColumn(column));
    viewport()->update(cells);
}

// A width never changed (still the default, made for a small fixed font) grows with
// the font in use and never clips the column's title.
int TDownloadListView::ColumnWidth(int column, int stored) const
{
    const int defaultWidth = DownloadColumn(column).Width.Default();
    if (stored != defaultWidth)
        return std::max(MinimumColumnWidth, stored);
    // The scale compares the font's average character width with 5 pixels and is never below 1: a
    // 7 pixel average turns a default of 100 into 140.
    const double scale = std::max(1.0, fontMetrics().averageCharWidth() / 5.0);
    // The title, the sort glyph's room and the header's margins.
    const QString text = model()->headerData(column, Qt::Horizontal).toString();
    const int title = header()->fontMetrics().horizontalAdvance(text) + 3 * style()->pixelMetric(QStyle::PM_HeaderMargin)
        + style()->pixelMetric(QStyle::PM_HeaderMarkSize);
    // Room for a usual file name and a size in the font in use, and for every status
    // in the language in use with the cell's margins, save the sentences among them
    // (a remote change, a server's reason) that would crowd out the other columns.
    const int characters = column == TDownloadRow::FileName ? 24
        : column == TDownloadRow::Completed || column == TDownloadRow::Total ? 11
                                                             : 0;
    // 24 average characters for the file name and 11 for the sizes; the other columns rest on the
    // title and the scaled default.
    int content = characters * fontMetrics().averageCharWidth();
    // Status gets its widest text, capped at StatusRoom average characters, plus the focus frame's
    // margin and a pixel on each side.
    if (column == TDownloadRow::Status)
        content = std::min(WidestText(fontMetrics(), AllStatusTexts()), StatusRoom * fontMetrics().averageCharWidth())
            + 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    return std::max({MinimumColumnWidth, int(defaultWidth * scale), title, content});
}

void TDownloadListView::LoadListConfiguration()
{
    Guarded("procedure TForm_Main.LoadListConfiguration", [&] {
        QHeaderView* head = header();
        std::array<int, DownloadColumnCount> byPosition {};
        // byPosition starts as the logical columns in order and is stable-sorted by stored
        // position, so equal positions keep logical order.
        std::iota(byPosition.begin(), byPosition.end(), 0);
        std::array<int, DownloadColumnCount> positions {};
        for (int column = 0; column < DownloadColumnCount; ++column) {
            const TColumnSettings& settings = DownloadColumn(column);
            head->resizeSection(column, ColumnWidth(column, Read(settings.Width)));
            head->setSectionHidden(column, !Read(settings.Visible));
            positions[size_t(column)] = Read(settings.Position);
        }
        std::stable_sort(byPosition.begin(), byPosition.end(),
                         [&](int a, int b) { return positions[size_t(a)] < positions[size_t(b)]; });
        // Each column in turn moves to its visual slot: stored positions {2,0,1} give byPosition
        // {1,2,0}, so column 1 goes first, column 2 second and column 0 ends last.
        for (int visual = 0; visual < DownloadColumnCount; ++visual)
            head->moveSection(head->visualIndex(byPosition[size_t(visual)]), visual);
        // If the settings hide every column, the first is shown again, as the columns menu never
        // allows none.
        if (head->hiddenSectionCount() == head->count())
            head->setSectionHidden(0, false);
        RebuildColumnsMenu();
        DrawGridLines(Read(Setting::GridLines));
        ApplyColorTheme();
        const int sorted = Read(Setting::VDT_Downloads_SortByColumn);
        // A stored sort column outside the columns becomes -1, no sort.
        SortBy(sorted >= 0 && sorted < DownloadColumnCount ? sorted : -1,
               Read(Setting::VDT_Downloads_SortDirectionAscending) ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
}

void TDownloadListView::SaveVDTConfiguration()
{
    Guarded("procedure TForm_Main.SaveVDTConfiguration", [&] {
        QHeaderView* head = header();
        for (int column = 0; column < DownloadColumnCount; ++column) {
            const TColumnSettings& settings = DownloadColumn(column);
            Write(settings.Width, ShownWidth(column));
            Write(settings.Position, head->visualIndex(column));
            Write(settings.Visible, !head->isSectionHidden(column));
        }
        const TDownloadListModel& model = System.List();
        Write(Setting::VDT_Downloads_SortByColumn, model.SortColumn());
        Write(Setting::VDT_Downloads_SortDirectionAscending, model.SortOrder() == Qt::AscendingOrder);
    });
}

// A hidden column's size reads 0; the width it comes back with is the one to keep.
int TDownloadListView::ShownWidth(int column)
{
    QHeaderView* head = header();
    if (!head->isSectionHidden(column))
        return head->sectionSize(column);
    // The momentary show and hide run with the header's signals blocked, so nothing reacts to the
    // probe.
    const QSignalBlocker quiet(head);
    head->setSectionHidden(column, false);
    const int width = head->sectionSize(column);
    head->setSectionHidden(column, true);
    return width;
}

void TDownloadListView::DrawGridLines(bool draw)
{
    Painter->SetGridLines(draw);
    viewport()->update();
}

void TDownloadListView::ApplyColorTheme()
{
    Guarded("procedure TForm_Main.LoadColorSettingsFromRegistry", [&] {
        Painter->SetStandardTheme(IsStandardTheme());
        Painter->SetProgressBars(Read(Setting::DrawProgressBars));
        setPalette(ThemedPalette(QPalette()));
        viewport()->update();
    });
}

void TDownloadListView::SortBy(int column, Qt::SortOrder order)
{
    // The model does the sorting; column -1 is passed on as no sort column, and the delegate then
    // tints none.
    System.List().sort(column, order);
    Painter->SetSortColumn(column);
    header()->setSortIndicator(column, order);
    viewport()->update();
}

void TDownloadListView::HeaderClicked(int column)
{
    Guarded("procedure TForm_Main.VDT_DownloadsHeaderClick", [&] {
        const TDownloadListModel& model = System.List();
        // A click on the current sort column reverses its order; any other column starts
        // ascending.
        if (column == model.SortColumn())
            SortBy(column, model.SortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
        else
            SortBy(column, Qt::AscendingOrder);
    });
}

bool TDownloadListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == header()->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A left press where logicalIndexAt finds no section, past the last column, drops the
        // sort.
        if (mouse->button() == Qt::LeftButton && header()->logicalIndexAt(mouse->position().toPoint()) < 0)
            SortBy(-1, Qt::AscendingOrder);
    }
    return QTreeView::eventFilter(watched, event);
}

void TDownloadListView::keyPressEvent(QKeyEvent* event)
{
    // Delete, Enter and F3 are accepted even with no handler set, so they never reach the base
    // view's own key handling.
    const auto run = [event](const std::function<void()>& handler) {
        if (handler)
            handler();
        event->accept();
    };
    switch (event->key()) {
    case Qt::Key_Delete:
        return run(OnDeleteKey);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return run(OnOpen);
    case Qt::Key_F3:
        return run(OnViewKey);
    default:
        QTreeView::keyPressEvent(event);
    }
}

void TDownloadListView::RememberScroll()
{
    ScrollBefore = verticalScrollBar()->value();
    RowsBefore = model()->rowCount();
}

void TDownloadListView::RestoreScroll()
{
    // The refill selects again after the reset; keep the place when the rows are as many.
    QMetaObject::invokeMethod(
        this,
        [this, rows = RowsBefore, scroll = ScrollBefore] {
            // Queued so it runs after the refill is done: an unchanged row count puts back the old
            // scroll value, and a changed one centres the current row if there is one.
            if (model()->rowCount() == rows)
                verticalScrollBar()->setValue(scroll);
            else if (currentIndex().isValid())
                scrollTo(currentIndex(), PositionAtCenter);
        },
        Qt::QueuedConnection);
}
