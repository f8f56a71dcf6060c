/*
 * Builds and refreshes the progress window of one download. The constructor lays out the fact
 * rows, the slot grid, the progress bar and the buttons, applies the shared stored position, and
 * fills every field once through UpdateInfo. Callers of the IProgressWindow methods then call
 * UpdateInfo, UpdateSlot and DeleteSlot again and again. RowSlots holds the slot of each grid row,
 * in the same order as the rows, so every grid change goes with a matching change to that vector.
 * Close sets Closed so later Show calls do nothing, and Abort puts its question off to a timer so
 * it runs after this window's handler has returned.
 */
#include "ui/Form_Download.h"

#include "coordination/DownloadSystem.h"
#include "engine/Downloader.h"
#include "engine/PartDownloadSlot.h"
#include "platform/base/Guard.h"
#include "records/GeneralFunctions.h"
#include "records/LocalDownloadinfo.h"
#include "records/StatusTexts.h"
#include "ui/AbortQuestion.h"
#include "ui/ThemeColor.h"
#include "ui/ThemeIcon.h"
#include "ui/WindowGeometry.h"
#include "ui/translation/Translator.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {
// Labels and texts change on every ninth update only, so they can be read.
constexpr int RefreshEvery = 8;
// The progress bar runs from 0 to 1000, which gives a resolution of one per mille: 250 of 1000
// bytes shows as 250.
constexpr int ProgressSteps = 1000;

QString NameOf(const QString& path)
{
    // lastIndexOf gives -1 when there is no '/', so mid(0) returns the whole path. "dir/file.zip"
    // gives "file.zip", and "file.zip" stays as it is.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A read-only field whose text can be selected and copied, drawn like a label.
QLineEdit* CopyableText(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setFrame(false);
    edit->setBackgroundRole(QPalette::Window);
    edit->setAutoFillBackground(false);
    // The transparent style sheet makes the field look like the labels next to it, while it still
    // lets the text be selected.
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    return edit;
}

// A counter that is never reset: the first window gets 1, the next 2, and so on, so no two
// progress windows share an object name.
int NextWindowNumber()
{
    static int number = 0;
    return ++number;
}
}

TForm_Download::TForm_Download(TDownloadSystem& system, TDownloader& downloader)
    : QWidget(nullptr, Qt::Window), System(system), Downloader(downloader)
{
    // "Form_Download_3": every progress window keeps its position in "Form_Download Position".
    setObjectName(QStringLiteral("Form_Download_%1").arg(NextWindowNumber()));
    setWindowTitle(Translate(QStringLiteral("File Download")));
    setWindowIcon(ProgramIcon());
    setMinimumSize(300, 300);
    // A window that appears by itself does not take the keyboard from the window the user is
    // working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    auto* facts = new QFormLayout;
    facts->setLabelAlignment(Qt::AlignRight);
    facts->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    Edit_SavePath = CopyableText(this);
    Edit_URL = CopyableText(this);
    Label_Status = new QLabel(this);
    Label_Resume = new QLabel(this);
    Label_TimeLeft = new QLabel(this);
    Label_TransferRate = new QLabel(this);
    Label_FileSize = new QLabel(this);
    facts->addRow(Translate(QStringLiteral("Saving To:")), Edit_SavePath);
    facts->addRow(Translate(QStringLiteral("Status:")), Label_Status);
    facts->addRow(Translate(QStringLiteral("Resume:")), Label_Resume);
    facts->addRow(Translate(QStringLiteral("URL:")), Edit_URL);
    facts->addRow(Translate(QStringLiteral("Time Left:")), Label_TimeLeft);
    facts->addRow(Translate(QStringLiteral("Transfer Rate:")), Label_TransferRate);
    facts->addRow(Translate(QStringLiteral("File Size:")), Label_FileSize);
    layout->addLayout(facts);

    auto* heading = new QLabel(Translate(QStringLiteral("Simultaneous Downloads:")), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    StringGrid_SimultaneousDownloads = new QTableWidget(0, 4, this);
    QTableWidget* grid = StringGrid_SimultaneousDownloads;
    grid->setHorizontalHeaderLabels({QStringLiteral("#"), Translate(QStringLiteral("Size")),
                                     Translate(QStringLiteral("Status")), Translate(QStringLiteral("Location"))});
    grid->verticalHeader()->hide();
    // A fixed row height: sizing rows to their contents would lay out every cell's text
    // again on each change of a byte count.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height is the font's line height plus 6 pixels of padding.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    QHeaderView* header = grid->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    const QFontMetrics metrics(grid->font());
    // The columns are sized from sample texts: three digits for the slot number, "1023.99 MB" as a
    // wide size, and the widest of all status texts. Each gets a few pixels of margin, and the
    // fourth column takes what is left because the last section stretches.
    header->resizeSection(0, metrics.horizontalAdvance(QStringLiteral("000")) + 12);
    header->resizeSection(1, metrics.horizontalAdvance(QStringLiteral("1023.99 MB")) + 16);
    header->resizeSection(2, WidestText(metrics, AllStatusTexts()) + 16);
    layout->addWidget(grid, 1);

    ProgressBar_DownloadProgress = new QProgressBar(this);
    ProgressBar_DownloadProgress->setRange(0, ProgressSteps);
    ProgressBar_DownloadProgress->setValue(0);
    ProgressBar_DownloadProgress->setTextVisible(false);
    layout->addWidget(ProgressBar_DownloadProgress);
    auto* buttons = new QHBoxLayout;
    SpeedButton_Properties = new QPushButton(ThemeIcon("document-properties", QStyle::SP_FileDialogDetailedView),
                                             Translate(QStringLiteral("Properties")), this);
    SpeedButton_Pause = new QPushButton(ThemeIcon("media-playback-pause", QStyle::SP_MediaPause),
                                        Translate(QStringLiteral("Pause")), this);
    SpeedButton_Abort = new QPushButton(ThemeIcon("process-stop", QStyle::SP_BrowserStop),
                                        Translate(QStringLiteral("Abort")), this);
    // With autoDefault off, Enter presses none of these buttons.
    for (QPushButton* button : {SpeedButton_Properties, SpeedButton_Pause, SpeedButton_Abort})
        button->setAutoDefault(false);
    buttons->addWidget(SpeedButton_Properties);
    buttons->addStretch(1);
    buttons->addWidget(SpeedButton_Pause);
    buttons->addWidget(SpeedButton_Abort);
    layout->addLayout(buttons);
    connect(SpeedButton_Pause, &QPushButton::clicked, this, [this] { Pause(); });
    connect(SpeedButton_Abort, &QPushButton::clicked, this, [this] { Abort(); });
    connect(SpeedButton_Properties, &QPushButton::clicked, this, [this] {
        Guarded("procedure TForm_Download.SpeedButton_PropertiesClick(Sender: TObject)", [&] {
            // The handler is copied before it is called, so the callback may replace
            // OnShowProperties while it runs without destroying the function that is running.
            if (const auto handler = OnShowProperties)
                handler(Downloader.DownloadInfo);
        });
    });

    // This is the default size. A stored position loaded next replaces it, so only a first window
    // without a stored position keeps 420 by 400.
    resize(420, 400);
    TWindowGeometry geometry(*this);
    if (PositionStored(geometry))
        LoadPosition(geometry);
    // UpdateInfo must run before WidenToShow, because WidenToShow is given the path and URL texts
    // that UpdateInfo has just filled in.
    UpdateInfo(downloader);
    WidenToShow(*this, {Edit_SavePath->text(), Edit_URL->text()},
                fontMetrics().horizontalAdvance(Translate(QStringLiteral("Transfer Rate:"))) + 60);
}

TForm_Download::~TForm_Download() = default;

void TForm_Download::Show()
{
    Guarded("procedure TForm_Download.FormShow(Sender: TObject)", [&] {
        // After Close, the window stays hidden even when the download system asks for it again.
        if (Closed)
            return;
        // In front, but the keyboard stays where the user is typing: the window also
        // appears by itself when a download starts.
        show();
        raise();
        StringGrid_SimultaneousDownloads->setFocus();
    });
}

void TForm_Download::Hide()
{
    // Only a window that is on screen writes its geometry, so hiding a window that is already
    // hidden leaves the stored position as it was.
    if (isVisible())
        SaveWindowPosition();
    hide();
}

void TForm_Download::Close()
{
    // Closed is set before hiding, so a Show that arrives later does nothing.
    Closed = true;
    Hide();
}

void TForm_Download::SaveWindowPosition()
{
    Guarded("procedure TForm_Download.FormClose(Sender: TObject; var Action: TCloseAction)",
            [&] { SavePosition(TWindowGeometry(*this)); });
}

void TForm_Download::closeEvent(QCloseEvent* event)
{
    SaveWindowPosition();
    QWidget::closeEvent(event); // hides; the download goes on
}

void TForm_Download::keyPressEvent(QKeyEvent* event)
{
    // Escape goes through close(), so it saves the position and hides the window just like the
    // title bar's close button.
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

void TForm_Download::UpdateInfo(TDownloader& downloader)
{
    Guarded("procedure TForm_Download.UpdateInfo(Downloader: TDownloader)", [&] {
        const TLocalDownloadinfo* record = downloader.DownloadInfo;
        // A change in the number of slots rebuilds every row from the member Downloader's slots,
        // which puts the grid back in step with the slot list.
        if (int(RowSlots.size()) != downloader.Slots.NumberOfSlots())
            RebuildRows();
        // The field is set only when its text changed, and the cursor then goes back to 0 so the
        // start of the path is shown. Setting it on every update would also reset any selection
        // the user made.
        if (Edit_SavePath->text() != record->LocalFileName) {
            Edit_SavePath->setText(record->LocalFileName);
            Edit_SavePath->setCursorPosition(0);
        }
        // The status is set again only when the label does not already contain the record's status
        // text. Its colour comes from the record's state code.
        if (!Label_Status->text().contains(record->Status()))
            SetStatus(record->Status(), GetStatusColor(record->StateCode));
        Label_Resume->setText(downloader.AllowResume);
        SpeedButton_Pause->setEnabled(downloader.ResumeSupport != 1);
        // The URL is shown masked. A record without a URL shows an empty field.
        const QString url = record->URL ? MaskedUrlText(record->URL->Url) : QString();
        if (Edit_URL->text() != url) {
            Edit_URL->setText(url);
            Edit_URL->setCursorPosition(0);
        }
        // The countdown starts at 0, so the first call writes the labels at once. After that eight
        // calls are skipped, so the labels change on calls 1, 10, 19 and so on.
        if (RefreshCountdown > 0) {
            --RefreshCountdown;
        } else {
            Label_TimeLeft->setText(downloader.TimeLeft());
            const QString rate = downloader.TransferRate();
            // "N/A" and an empty rate are shown as they are. Any other rate gets the unit: "12.5"
            // becomes "12.5 kB/sec".
            Label_TransferRate->setText(rate == QLatin1String("N/A") || rate.isEmpty() ? rate : rate + QLatin1Char(' ') + Translate(QStringLiteral("kB/sec")));
            RefreshCountdown = RefreshEvery;
        }
        const qint64 done = downloader.TransferCount();
        const qint64 size = record->FileSize;
        // A size of zero or below is shown as 0 bytes.
        Label_FileSize->setText(BytesToPresentableString(done) + QLatin1Char(' ') + Translate(QStringLiteral("of"))
                                + QLatin1Char(' ') + BytesToPresentableString(std::max<qint64>(size, 0)));
        // The transferred count is clamped to 0..size before scaling, so the bar stays inside its
        // range. For example, 250000 bytes of 1000000 gives 250000*1000/1000000 = 250. A size of
        // zero or below gives 0.
        ProgressBar_DownloadProgress->setValue(size > 0 ? int(std::clamp<qint64>(done, 0, size) * ProgressSteps / size) : 0);
        const QString name = NameOf(record->LocalFileName);
        // For example, 333 bytes of 1000 gives 33.3, which rounds to the title "33% file.zip". A
        // file of unknown size shows its name only.
        SetCaption(size > 0 ? QString::number(qRound64(double(done) / double(size) * 100)) + QStringLiteral("% ") + name
                            : name);
        for (TPartDownloadSlot* slot : RowSlots)
            UpdateSlot(slot);
    });
}

void TForm_Download::RebuildRows()
{
    // Clearing the rows also drops their items, so SetCell creates fresh ones.
    RowSlots.clear();
    StringGrid_SimultaneousDownloads->setRowCount(0);
    for (int index = 0; index < Downloader.Slots.NumberOfSlots(); ++index)
        AddSlotRow(Downloader.Slots.GetSlot(index));
}

void TForm_Download::AddSlotRow(TPartDownloadSlot* slot)
{
    // The slot is pushed before the row count grows, so UpdateSlot finds both the slot and its
    // row.
    RowSlots.push_back(slot);
    StringGrid_SimultaneousDownloads->setRowCount(int(RowSlots.size()));
    UpdateSlot(slot);
}

void TForm_Download::UpdateSlot(TPartDownloadSlot* slot)
{
    Guarded("procedure TForm_Download.UpdatePartDownloadSlotInfo(PartDownloadSlot: TPartDownloadSlot)", [&] {
        const auto found = std::find(RowSlots.begin(), RowSlots.end(), slot);
        if (found == RowSlots.end()) {
            // A new slot: its row is added at the end.
            if (slot && int(RowSlots.size()) < Downloader.Slots.NumberOfSlots()
                && Downloader.Slots.GetSlot(int(RowSlots.size())) == slot)
                AddSlotRow(slot);
            return;
        }
        const int row = int(found - RowSlots.begin());
        // Row numbers start at 1.
        SetCell(row, 0, QString::number(row + 1));
        SetCell(row, 1, BytesToPresentableString(slot->TransferCount()));
        SetCell(row, 2, slot->StatusText);
        // Without a mirror, the location cell keeps whatever text it had before.
        if (slot->Mirror)
            SetCell(row, 3, slot->Mirror->Url.Host);
    });
}

void TForm_Download::DeleteSlot(TPartDownloadSlot* slot)
{
    Guarded("procedure TForm_Download.DeletePartDownloadSlotInfo(PartDownloadSlot: TPartDownloadSlot)", [&] {
        const auto found = std::find(RowSlots.begin(), RowSlots.end(), slot);
        // A slot that is not in the grid is ignored, so deleting it twice does nothing.
        if (found == RowSlots.end())
            return;
        const int row = int(found - RowSlots.begin());
        RowSlots.erase(found);
        StringGrid_SimultaneousDownloads->removeRow(row);
        // The rows below the removed one are numbered again. Deleting the second of four rows
        // leaves the numbers 1, 2, 3.
        for (int renumbered = row; renumbered < int(RowSlots.size()); ++renumbered)
            SetCell(renumbered, 0, QString::number(renumbered + 1));
    });
}

void TForm_Download::SetCell(int row, int column, const QString& text)
{
    QTableWidgetItem* item = StringGrid_SimultaneousDownloads->item(row, column);
    // Items are created the first time a cell is written. The number and size columns are
    // right-aligned at that point. An unchanged text is not set again, which avoids redrawing the
    // cell.
    if (!item) {
        item = new QTableWidgetItem(text);
        if (column < 2)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        StringGrid_SimultaneousDownloads->setItem(row, column, item);
    } else if (item->text() != text) {
        item->setText(text);
    }
}

QString TForm_Download::Cell(int row, int column) const
{
    const QTableWidgetItem* item = StringGrid_SimultaneousDownloads->item(row, column);
    // A cell that was never written reads as an empty string.
    return item ? item->text() : QString();
}

int TForm_Download::Rows() const
{
    return StringGrid_SimultaneousDownloads->rowCount();
}

void TForm_Download::SetCaption(const QString& caption)
{
    if (windowTitle() != caption)
        setWindowTitle(caption);
}

void TForm_Download::SetStatus(const QString& text, uint32_t color)
{
    if (Label_Status->text() != text)
        Label_Status->setText(text);
    // The palette is replaced on every call. The text colour is worked out from the given colour
    // and this window's palette.
    QPalette colors = Label_Status->palette();
    colors.setColor(QPalette::WindowText, StatusTextColor(color, palette(), true));
    Label_Status->setPalette(colors);
}

void TForm_Download::Pause()
{
    Guarded("procedure TForm_Download.SpeedButton_PauseClick(Sender: TObject)", [&] {
        // The window is closed first, so its position is saved and it is hidden before Pause.
        // Nothing touches this window after Pause, because releasing the window set may free it.
        close();
        // The download system marks the record paused and releases this window's set.
        Downloader.Pause();
    });
}

// The question waits outside this window's handlers: while it is open the download
// goes on and may end, and then this window is freed. After a Yes the download is
// found again by its record.
void TForm_Download::Abort()
{
    Guarded("procedure TForm_Download.SpeedButton_AbortClick(Sender: TObject)", [&] {
        // The deferred call captures only copies: the system pointer, a guard pointer and the temp
        // file name, never this window. Because the timer's context is the list model, the call is
        // dropped if the model is destroyed before the timer fires.
        TDownloadSystem* system = &System;
        // The system's list model goes with the system: it tells whether the program
        // ended while the question was open.
        QPointer<TDownloadListModel> systemAlive = &System.List();
        // The temp file name is the key used to find the record again after the question.
        const QString tempFileName = Downloader.DownloadInfo->TempFileName();
        QTimer::singleShot(0, &System.List(), [system, systemAlive, tempFileName] {
            Guarded("procedure TForm_Download.SpeedButton_AbortClick(Sender: TObject)", [&] {
                // The guard is checked only after the answer, because the question's own event
                // loop can outlive the system.
                if (!ConfirmAbortDownload() || !systemAlive)
                    return;
                for (TLocalDownloadinfo* record : system->Records()) {
                    if (record->TempFileName() != tempFileName)
                        continue;
                    if (record->StateCode == pdsDone) // it finished while the question was open
                        return;
                    // A record with no associated downloader is left alone. Otherwise its window
                    // is hidden before the download is aborted.
                    if (TDownloader* downloader = system->AssociatedDownloader(record)) {
                        system->HideDownloadForm(downloader);
                        downloader->Abort();
                    }
                    return;
                }
            });
        });
    });
}
