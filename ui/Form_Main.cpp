/*
 * Main window of the download manager. The constructor builds the status bar, a horizontal
 * splitter and the tray icon, then runs DeferredStartup, which creates the download system and the
 * views, commands, menus and buttons that work on it. A one-second timer asks the system to check
 * for time-outs. A 200 ms timer, started on the first show, sums rates and time left into the
 * status bar. Closing either hides the window to the tray or goes through ExitCommand and
 * Terminate, which pause every download, save the layout and hand over to OnTerminate. The
 * destructor removes everything that holds the system before the system itself.
 */
#include "ui/Form_Main.h"

#include "coordination/DownloadSystem.h"
#include "coordination/PauseEverything.h"
#include "coordination/Prompter.h"
#include "coordination/TempDirectoryCleanUp.h"
#include "engine/Downloader.h"
#include "platform/base/Guard.h"
#include "records/GeneralFunctions.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "ui/CategoriesTree.h"
#include "ui/DownloadCommands.h"
#include "ui/DownloadListView.h"
#include "ui/Form_AddURL.h"
#include "ui/DesktopNotifications.h"
#include "ui/GuiDownloadWindows.h"
#include "ui/MainStatusBar.h"
#include "ui/PowerOffNotice.h"
#include "ui/SystemTrayProgress.h"
#include "ui/ThemeIcon.h"
#include "ui/ToolButtonBar.h"
#include "ui/translation/Translator.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QLocale>
#include <QMimeData>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTreeView>
#include <functional>

namespace {
// Interval of StatusBarTimer; it only gets an interval here and starts in the first showEvent.
constexpr int StatusBarRefreshMs = 200;

// The width a tree view needs to show every caption of its nodes in full.
int CaptionsWidth(const QTreeView& tree)
{
    // Recursive walk over every node: each caption's width plus one indentation per level. With a
    // decorated root the top nodes already count as level 1, so a child of 80 px with 20 px
    // indentation measures 80 + 2×20 = 120.
    int widest = 0;
    // A std::function is needed because the lambda calls itself.
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        for (int row = 0; row < tree.model()->rowCount(parent); ++row) {
            const QModelIndex index = tree.model()->index(row, 0, parent);
            widest = std::max(widest, tree.sizeHintForIndex(index).width() + depth * tree.indentation());
            walk(index, depth + 1);
        }
    };
    if (tree.model())
        walk(tree.rootIndex(), tree.rootIsDecorated() ? 1 : 0);
    // Adds both frame edges and a scroll bar's width, so captions stay whole when a vertical
    // scroll bar appears; with no model only these remain.
    return widest + 2 * tree.frameWidth() + tree.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}
// Interval of TimeOutTimer, which calls CheckForTimeOuts on the download system.
constexpr int TimeOutCheckMs = 1000;

// A dropped link as text: the first line of a browser's link (URL, a line break and
// its title), the first of a list of URLs, or plain text.
QString DroppedText(const QMimeData& data)
{
    if (data.hasFormat(QStringLiteral("text/x-moz-url"))) {
        const QByteArray bytes = data.data(QStringLiteral("text/x-moz-url"));
        // This format holds UTF-16 bytes, so the character count is half the byte count; an odd
        // trailing byte is dropped.
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        // Keeps the URL and drops the title on the line after it.
        return text.section(QLatin1Char('\n'), 0, 0).trimmed();
    }
    if (data.hasUrls() && !data.urls().isEmpty())
        return data.urls().first().toString(QUrl::FullyEncoded);
    // Plain text keeps only its first line; empty when the data holds no text.
    return data.text().section(QLatin1Char('\n'), 0, 0).trimmed();
}
}

// Windows is made before DeferredStartup because the download system's host gets its pointer;
// Geometry is bound to this window and read by LoadPosition.
TForm_Main::TForm_Main(const QDateTime& lockTakenAt, IDialUp* dialUp, QWidget* parent)
    : QMainWindow(parent)
    , LockTakenAt(lockTakenAt)
    , Geometry(*this)
    , Windows(std::make_unique<TGuiDownloadWindows>(this))
    , DialUp(dialUp)
{
    Guarded("procedure TForm_Main.FormCreate(Sender: TObject)", [&] {
        setObjectName(QStringLiteral("Form_Main"));
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("Corvane 1.3"));
        setWindowIcon(ProgramIcon());
        setMinimumSize(400, 200);
        LoadPosition(Geometry);
        ReadyText = Translate("Ready");
        CreateActions();
        Status = new TMainStatusBar(this);
        Status->OnHangUpClick = [this] { ToggleHangUp(); };
        Status->OnSchedulerClick = [this] { ToggleScheduler(); };
        setStatusBar(Status);
        auto* central = new QWidget(this);
        auto* layout = new QVBoxLayout(central);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        Splitter = new QSplitter(Qt::Horizontal, central);
        // Neither pane can be dragged down to nothing.
        Splitter->setChildrenCollapsible(false);
        layout->addWidget(Splitter, 1);
        setCentralWidget(central);
        // The tray icon exists before DeferredStartup, and ShowAtStart and closeEvent test it.
        CreateTrayIcon();
        UpdateTrayIcon();
        DeferredStartup();
    });
    // Since DeferredStartup has already run inside the constructor, System exists when this timer
    // fires.
    connect(&TimeOutTimer, &QTimer::timeout, this, [this] {
        Guarded("procedure TForm_Main.Timer_DestroyUnusedObjectsTimer(Sender: TObject)",
                [&] { System->CheckForTimeOuts(); });
    });
    TimeOutTimer.start(TimeOutCheckMs);
    // Not started here: it begins on the first show, once the status bar captions fit.
    connect(&StatusBarTimer, &QTimer::timeout, this, [this] { UpdateStatusBarFast(); });
    StatusBarTimer.setInterval(StatusBarRefreshMs);
}

TForm_Main::~TForm_Main()
{
    Guarded("procedure TForm_Main.FormDestroy(Sender: TObject)", [&] {
        // The timers stop first so no tick reaches the system while it is being torn down.
        StatusBarTimer.stop();
        TimeOutTimer.stop();
        // The views, commands and tray icons hold the download system; they go before it does.
        TrayProgressIcons.reset();
        // This handler captures DownloadCommands, which is deleted on the next line.
        Windows->ShowProperties = nullptr;
        delete DownloadCommands;
        // Deleting the splitter also deletes the tree and list, its children, which hold the
        // system.
        delete Splitter;
        if (System) {
            // These callbacks capture this window, so they are cleared before the window goes.
            System->OnDownloadChange = nullptr;
            System->PowerOffCountdown().OnCountdown = nullptr;
            System->PowerOffCountdown().OnEnd = nullptr;
        }
        System.reset();
    });
}

// The order matters: colours are loaded before any view draws, the power-off callbacks are bound
// as soon as the system exists, and the views and commands are built on it before menus and
// buttons.
void TForm_Main::DeferredStartup()
{
    Guarded("procedure TForm_Main.WMMYMSG(var Msg: TMessage)", [&] {
        LoadColorSettingsFromRegistry();
        TDownloadSystemHost host;
        host.Windows = Windows.get();
        host.MainWindow = this;
        host.DialUp = DialUp;
        System = std::make_unique<TDownloadSystem>(host);
        BindPowerOffCountdown();
        Tree = new TCategoriesTree(*System, Splitter);
        List = new TDownloadListView(*System, Splitter);
        List->LoadListConfiguration();
        List->DrawGridLines(Read(Setting::GridLines));
        Splitter->addWidget(Tree);
        Splitter->addWidget(List);
        // Resizing the window widens the list, not the categories panel.
        Splitter->setStretchFactor(1, 1);
        DownloadCommands = new TDownloadCommands(*System, *List, this);
        Windows->ShowProperties = [this](TLocalDownloadinfo* record) { DownloadCommands->ShowProperties(record); };
        // A notification is shown only when no completion dialog was shown for the record.
        System->OnDownloadComplete = [](TLocalDownloadinfo* record, bool dialogShown) {
            if (!dialogShown)
                NotifyDownloadComplete(record->LocalFileName);
        };
        CreateMenus();
        CreateToolButtons();
        Tree->PopulateTreeView();
        // Runs after the tree is populated so CaptionsWidth measures real nodes.
        LoadPanelCategories();
        Tree->SelectNode(Read(Setting::ChoosenCategory));
        // Fills the list for the restored category without keeping a selection.
        Tree->ApplySelectedFilter(false);
        CleanUpTempDirectory(*System, LockTakenAt);
        ApplyTrayProgressSetting();
        UpdateStatusBar();
        UpdateStatusBarFast();
        DrawButtons(Read(Setting::LargeButtons));
    });
}

void TForm_Main::ShowAtStart()
{
    Guarded("procedure TForm_Main.ShowAtStart", [&] {
        // With a tray icon the window stays hidden entirely; without one it starts minimised on
        // the task bar.
        if (Read(Setting::StartMinimized)) {
            if (Tray)
                return; // only the tray icon shows until the user opens the window
            showMinimized();
            return;
        }
        ShowWhereLeft();
        if (List)
            List->setFocus();
    });
}

void TForm_Main::ShowAndActivate()
{
    Guarded("procedure TForm_Main.TrayIconClick(Sender: TObject)", [&] {
        // A hidden or minimised window is restored to its saved state; an open one is only brought
        // to the front.
        if (isHidden() || isMinimized()) {
            ShowWhereLeft();
            return;
        }
        raise();
        activateWindow();
    });
}

// Maximised or normal as it was left, on a screen that exists, in front.
void TForm_Main::ShowWhereLeft()
{
    // Moves the window onto an existing screen before it is shown.
    KeepOnScreen(*this);
    // LoadedState is kept current by changeEvent.
    if (Geometry.LoadedState == Qt::WindowMaximized)
        showMaximized();
    else
        showNormal();
    raise();
    activateWindow();
}

void TForm_Main::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The rest runs only once, on the first show.
    if (!FirstShow)
        return;
    Guarded("procedure TForm_Main.FormShow(Sender: TObject)", [&] {
        FirstShow = false;
        Status->MakeStatusBarCaptionsFit();
        const bool buttons = Read(Setting::ButtonsVisible);
        if (Buttons)
            Buttons->setVisible(buttons);
        // The toolbar action's check mark follows the stored visibility even when no button bar
        // exists.
        Actions.Buttons->setChecked(buttons);
        StatusBarTimer.start();
    });
}

void TForm_Main::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Activation is forwarded only when a handler is set, and then nothing else is done for this
    // event.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && Services.Activated) {
        Guarded("procedure TForm_Main.FormActivate(Sender: TObject)", [&] { Services.Activated(); });
        return;
    }
    // Once terminating, state changes no longer save the position or hide the window.
    if (event->type() != QEvent::WindowStateChange || Terminating)
        return;
    Guarded("function TForm_Main.HookWndProc(var Message: TMessage): Boolean", [&] {
        // Restored or maximised: that state is remembered for ShowWhereLeft, and saved only while
        // the window is visible.
        if (!isMinimized()) {
            Geometry.LoadedState = isMaximized() ? Qt::WindowMaximized : Qt::WindowNoState;
            if (isVisible())
                SavePosition(Geometry);
            return;
        }
        SavePosition(Geometry);
        // Minimising is reported only where the desktop has it (not on Wayland);
        // without a tray the window stays on the task bar.
        if (Tray && Tray->isVisible())
            QTimer::singleShot(0, this, [this] { MinimizeToTray(); });
    });
}

void TForm_Main::MinimizeToTray()
{
    if (isMinimized())
        hide();
}

void TForm_Main::TrayIconClick()
{
    // A click toggles: a window shown normally is saved and hidden; otherwise it is restored and
    // activated.
    if (isVisible() && !isMinimized()) {
        SavePosition(Geometry);
        hide();
        return;
    }
    ShowAndActivate();
}

void TForm_Main::closeEvent(QCloseEvent* event)
{
    Guarded("procedure TForm_Main.FormCloseQuery(Sender: TObject; var CanClose: Boolean)", [&] {
        // Closing only hides the window when asked to and a tray icon can bring it back.
        if (Terminating || (Read(Setting::MinimizeToTray) && Tray && Tray->isVisible())) {
            SavePosition(Geometry);
            event->accept();
            return;
        }
        // Otherwise the close is refused and the exit path, with its question, runs after this
        // event returns.
        event->ignore();
        QTimer::singleShot(0, this, [this] { ExitCommand(); });
    });
}

void TForm_Main::ExitCommand()
{
    Guarded("procedure TForm_Main.Exit2Click(Sender: TObject)", [&] {
        if (Terminating)
            return;
        // The question comes only while downloads are active; answering no leaves everything
        // running.
        if (!System->ActiveDownloaders().isEmpty() && !AskYesNo(Translate("Download(s) in progress. Exit anyway?")))
            return;
        Terminate();
    });
}

void TForm_Main::Terminate()
{
    // Terminating is set before anything else so that re-entry, closeEvent and changeEvent all see
    // it.
    if (Terminating)
        return;
    Terminating = true;
    Guarded("procedure TForm_Splash.FormClose(Sender: TObject; var Action: TCloseAction)", [&] {
        StatusBarTimer.stop();
        TimeOutTimer.stop();
        if (System)
            PauseEveryDownload(*System);
    });
    DoBeforeTerminate();
    TrayProgressIcons.reset();
    if (Tray)
        Tray->hide();
    hide();
    // The handler is copied first, so calling it does not depend on OnTerminate staying unchanged.
    if (const auto handler = OnTerminate)
        handler();
}

void TForm_Main::CloseProgram()
{
    Terminate();
}

void TForm_Main::DoBeforeTerminate()
{
    Guarded("procedure TForm_Main.DoBeforeTerminate", [&] {
        if (List)
            List->SaveVDTConfiguration();
        SavePosition(Geometry);
        if (Tree)
            Write(Setting::ChoosenCategory, std::max(0, Tree->SelectedNodeIndex()));
        SaveCategoriesPanelWidth();
    });
}

void TForm_Main::ApplyTrayProgressSetting()
{
    Guarded("procedure TForm_Main.ApplyTrayProgressSetting", [&] {
        // Setting off destroys the icons; setting on creates them once, only while a system exists
        // and the program is not terminating.
        if (!Read(Setting::ShowSystemTrayIcons))
            TrayProgressIcons.reset();
        else if (!TrayProgressIcons && System && !Terminating)
            TrayProgressIcons = std::make_unique<TSystemTrayProgress>(*System);
    });
}

void TForm_Main::SaveCategoriesPanelWidth()
{
    // Only a visible panel is saved, so a hidden one does not overwrite the stored width.
    if (Tree && Tree->isVisible() && !Splitter->sizes().isEmpty())
        Write(Setting::CategoriesPanelWidth, Splitter->sizes().first());
}

void TForm_Main::PopulateVDT(bool keepSelection)
{
    Guarded("procedure TForm_Main.PopulateVDT(KeepSelection: Boolean)", [&] {
        if (Tree)
            Tree->ApplySelectedFilter(keepSelection);
    });
}

void TForm_Main::LoadColorSettingsFromRegistry()
{
    Guarded("procedure TForm_Main.LoadColorSettingsFromRegistry", [&] {
        const int theme = Read(Setting::ColorTheme);
        TStatusColors& colors = StatusColors();
        // The theme index picks each status colour from its own setting; the values are stored as
        // 32-bit colours.
        colors.DownloadingColor = uint32_t(Read(Setting::ThemeColor(theme, Setting::crDownloading)));
        colors.PausedColor = uint32_t(Read(Setting::ThemeColor(theme, Setting::crPaused)));
        colors.DoneColor = uint32_t(Read(Setting::ThemeColor(theme, Setting::crDone)));
        colors.ErrorColor = uint32_t(Read(Setting::ThemeColor(theme, Setting::crError)));
        colors.OtherColor = uint32_t(Read(Setting::ThemeColor(theme, Setting::crOther)));
    });
}

// Shows or hides the categories panel as ShowCategories says, at the width it had.
void TForm_Main::LoadPanelCategories()
{
    Guarded("procedure TForm_Main.LoadPanelCategories", [&] {
        const bool shown = Read(Setting::ShowCategories);
        Tree->setVisible(shown);
        if (Buttons)
            Buttons->SetCategoriesShown(shown);
        if (!shown)
            return;
        // Until the user has set a width, the panel is as wide as its captions need; a
        // width set under another language grows to the captions of this one.
        const int stored = ReadInteger(QStringLiteral("Options"), QString::fromLatin1(Setting::CategoriesPanelWidth.Name), -1);
        const int captions = CaptionsWidth(*Tree);
        const int fitting = std::max(int(Setting::CategoriesPanelWidth.Default()), captions);
        // A stored 120 with captions of 150 gives 150; a stored 200 stays 200; nothing stored
        // gives the larger of the default and the captions. The result never falls below the
        // tree's minimum size hint.
        const int width = std::max(Tree->minimumSizeHint().width(), stored >= 0 ? std::max(stored, captions) : fitting);
        // The splitter may not be laid out yet, so the window's width is used when it is larger;
        // with 800 and a width of 150 the list gets 650, and never less than 1.
        const int total = std::max(Splitter->width(), this->width());
        Splitter->setSizes({width, std::max(1, total - width)});
    });
}

void TForm_Main::DrawButtons(bool large)
{
    Guarded("procedure TForm_Main.DrawButtons", [&] {
        if (Buttons)
            Buttons->DrawButtons(large);
    });
}

void TForm_Main::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    // Only drags that carry URLs, text or a browser link are offered a drop.
    if (data->hasUrls() || data->hasText() || data->hasFormat(QStringLiteral("text/x-moz-url")))
        event->acceptProposedAction();
}

void TForm_Main::dropEvent(QDropEvent* event)
{
    Guarded("procedure TForm_Main.DropURLTarget1Drop(Sender: TObject; ShiftState: TShiftState; Point: TPoint; var "
            "Effect: Integer);",
            [&] {
                // The drop is accepted only when the text made a download.
                if (AddDroppedUrl(DroppedText(*event->mimeData())))
                    event->acceptProposedAction();
            });
}

bool TForm_Main::AddDroppedUrl(const QString& text)
{
    auto url = std::make_unique<TUrl>(text);
    const bool known = url->Protocol == QLatin1String("http") || url->Protocol == QLatin1String("https")
        || url->Protocol == QLatin1String("ftp");
    // Only http, https and ftp links that name a file are added; anything else returns false and
    // adds nothing.
    if (!known || url->FileName.isEmpty())
        return false;
    System->AddDownload(std::make_unique<TLocalDownloadinfo>(std::move(url)), true);
    return true;
}

void TForm_Main::AddURLCommand()
{
    Guarded("procedure TForm_Main.SpeedButton_AddClick(Sender: TObject)", [&] {
        // The dialog is created once and reused; an empty answer adds nothing.
        if (!AddURLDialog)
            AddURLDialog = new TForm_AddURL(this);
        const QString text = UrlToDownload(AddURLDialog->Ask());
        if (!text.isEmpty())
            System->AddDownload(std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(text)), true);
    });
}

void TForm_Main::UpdateStatusBar()
{
    Guarded("procedure TForm_Main.UpdateStatusBar", [&] {
        Status->SetReadyText(ReadyText);
        // The hang-up indicator is lit only when both disconnecting after download and dial-up are
        // set.
        Status->SetHangUp(Read(Setting::DisconnectAfterDownload) && Read(Setting::ConnectUsingDialUp));
        Status->SetScheduler(Read(Setting::UseSchedule));
    });
}

void TForm_Main::UpdateStatusBarFast()
{
    Guarded("procedure TForm_Main.UpdateStatusBarFast", [&] {
        double rate = 0;
        QString longest = QStringLiteral("00:00:00");
        qint64 longestSeconds = 0;
        for (TDownloader* downloader : System->ActiveDownloaders()) {
            // Only downloads whose status is Downloading add to the rate; time left is taken from
            // every active one.
            if (downloader->DownloadInfo->Status() == StatusTexts().Downloading) {
                bool ok = false;
                const double value = QString(downloader->TransferRate()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
                if (ok)
                    rate += value;
            }
            const QString timeLeft = downloader->TimeLeft();
            const qint64 seconds = TimeStringToSeconds(timeLeft);
            // The largest time left, measured in seconds, is kept as its original text; with no
            // downloads "00:00:00" stays.
            if (seconds > longestSeconds) {
                longestSeconds = seconds;
                longest = timeLeft;
            }
        }
        // The total is shown with one decimal in the user's locale.
        Status->SetTransferRate(QLocale().toString(rate, 'f', 1) + QLatin1Char(' ') + Translate("kB/s"));
        Status->SetTimeLeft(longest);
    });
}

void TForm_Main::SetReadyText(const QString& text)
{
    ReadyText = text;
    UpdateStatusBar();
}

void TForm_Main::ToggleHangUp()
{
    // A HangUp service takes over when set; otherwise the setting is flipped. Either way the
    // status bar is redrawn.
    if (Services.HangUp)
        Services.HangUp();
    else
        Write(Setting::DisconnectAfterDownload, !Read(Setting::DisconnectAfterDownload));
    UpdateStatusBar();
}

void TForm_Main::ToggleScheduler()
{
    // Same as ToggleHangUp, for the schedule.
    if (Services.ToggleSchedule)
        Services.ToggleSchedule();
    else
        Write(Setting::UseSchedule, !Read(Setting::UseSchedule));
    UpdateStatusBar();
}

// The countdown to the power-off after the last download shows as a notice the user
// can cancel it from.
void TForm_Main::BindPowerOffCountdown()
{
    TPowerOffCountdown& countdown = System->PowerOffCountdown();
    countdown.OnCountdown = [this](int secondsLeft) {
        // The notice is created on the first tick and reused afterwards; its Cancel stops the
        // countdown.
        if (!PowerOff) {
            PowerOff = new TPowerOffNotice(this);
            PowerOff->OnCancel = [this] { System->PowerOffCountdown().Cancel(); };
        }
        PowerOff->ShowSecondsLeft(secondsLeft);
    };
    // The end only hides the notice and keeps it; the flag passed is not used.
    countdown.OnEnd = [this](bool) {
        if (PowerOff)
            PowerOff->hide();
    };
}
