// The main window's menus, tool buttons and tray icon, and the commands of its own
// that they run.
#include "ui/Form_Main.h"

#include "coordination/DownloadSystem.h"
#include "coordination/Prompter.h"
#include "platform/base/Guard.h"
#include "platform/base/ProgramLayout.h"
#include "platform/process/Launch.h"
#include "records/ServerStats.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "ui/CategoriesTree.h"
#include "ui/DownloadCommands.h"
#include "ui/DownloadListView.h"
#include "ui/ConfigurationPages.h"
#include "ui/Form_AboutBox.h"
#include "ui/ThemeIcon.h"
#include "ui/ToolButtonBar.h"
#include "ui/translation/Translator.h"

#include <QAction>
#include <QBoxLayout>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QUrl>

namespace {
// The manual among the shipped files; empty when it is not there.
QString ManualPage(const QString& page)
{
    // Joins Shipped, the manual folder and the page by plain concatenation, with no separator
    // added, so Shipped must already end in one. The existence check lets OpenManual warn about a
    // missing manual instead of opening a link that leads nowhere.
    const QString path = QString::fromStdString(ProgramLayout().Shipped) + QStringLiteral("manual/") + page;
    return QFileInfo::exists(path) ? path : QString();
}

void OpenLink(const char* signature, const QString& link)
{
    // The link goes out inside Guarded under the caller's signature, the same wrapping every
    // command handler in this file uses.
    Guarded(signature, [&] { Callbrowser(link); });
}
}

void TForm_Main::CreateActions()
{
    // make translates the caption and parents the action to the window, so the actions live as
    // long as the window. An icon is set only when a theme name is given, with fallback passed on
    // to ThemeIcon; SP_CustomBase is only the default for captions without an icon.
    auto make = [this](const char* caption, const char* icon = nullptr, QStyle::StandardPixmap fallback = QStyle::SP_CustomBase) {
        auto* action = new QAction(Translate(caption), this);
        if (icon)
            action->setIcon(ThemeIcon(icon, fallback));
        return action;
    };
    TActions& a = Actions;
    a.Options = make("&Options...", "preferences-system", QStyle::SP_FileDialogDetailedView);
    a.CheckForNewVersion = make("&Check for New Version");
    a.ViewServerStatistics = make("&View Server Statistics");
    a.ViewServerStatistics->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    a.ClearStatistics = make("&Clear Statistics");
    a.Exit = make("E&xit", "application-exit", QStyle::SP_DialogCloseButton);
    a.AddURL = make("&Add URL...", "list-add", QStyle::SP_FileDialogNewFolder);
    a.AddURL->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+A")));
    a.Scheduler = make("Scheduler", "appointment-new", QStyle::SP_FileDialogInfoView);
    a.HangUp = make("Hang Up", "network-offline", QStyle::SP_DialogNoButton);
    a.Buttons = make("&Buttons");
    // Checkable, so toggled carries the wanted visibility to the handler below. A setChecked from
    // code emits toggled as well and so also writes the setting.
    a.Buttons->setCheckable(true);
    a.Help = make("&Help...", "help-browser", QStyle::SP_DialogHelpButton);
    a.Help->setShortcut(QKeySequence::HelpContents);
    a.BugReports = make("Bug Reports");
    a.Suggestions = make("Suggestions");
    a.TellAFriend = make("&Tell a Friend");
    a.About = make("&About...", "help-about", QStyle::SP_MessageBoxInformation);
    a.MainWindow = make("&Main Window");
    a.BrowserIntegration = make("&Browser Integration");
    // Checkable so the tray menu can show the stored state. Its handler is bound to triggered, not
    // toggled, so refreshing the check mark from code calls nothing.
    a.BrowserIntegration->setCheckable(true);
    a.ShutdownAfterDownloading = make("Shutdown After Downloading");
    a.ShutdownAfterDownloading->setCheckable(true);

    // Usable once their services are bound (SetServices).
    for (QAction* later : {a.Options, a.CheckForNewVersion, a.Scheduler, a.HangUp, a.BrowserIntegration})
        later->setEnabled(false);

    // Statistics need no service, so this action is usable from the start.
    connect(a.ViewServerStatistics, &QAction::triggered, this, [] {
        Guarded("procedure TForm_Main.ViewServerStatistics1Click(Sender: TObject)", [] { ServerStats().ShowStatistics(); });
    });
    connect(a.ClearStatistics, &QAction::triggered, this, [this] { ClearStatistics(); });
    connect(a.Exit, &QAction::triggered, this, [this] { ExitCommand(); });
    connect(a.AddURL, &QAction::triggered, this, [this] { AddURLCommand(); });
    connect(a.Options, &QAction::triggered, this, [this] { OptionsCommand(); });
    // Scheduler is the options dialog opened at its scheduler page, which is why SetServices
    // enables it on the same condition as Options.
    connect(a.Scheduler, &QAction::triggered, this, [this] { OptionsCommand(TConfigurationPages::SchedulerPage); });
    // Buttons may still be null if the action toggles before CreateToolButtons made the bar; the
    // setting is written either way.
    connect(a.Buttons, &QAction::toggled, this, [this](bool visible) {
        Guarded("procedure TForm_Main.Buttons1Click(Sender: TObject)", [&] {
            if (Buttons)
                Buttons->setVisible(visible);
            Write(Setting::ButtonsVisible, visible);
        });
    });
    connect(a.Help, &QAction::triggered, this, [this] { OpenManual(); });
    // The link texts are read from StatusTexts at each click, not when the connection is made.
    connect(a.BugReports, &QAction::triggered, this,
            [] { OpenLink("procedure TForm_Main.BugReports1Click(Sender: TObject)", StatusTexts().BugReportLink); });
    connect(a.Suggestions, &QAction::triggered, this,
            [] { OpenLink("procedure TForm_Main.Suggestions1Click(Sender: TObject)", StatusTexts().SuggestionLink); });
    connect(a.TellAFriend, &QAction::triggered, this,
            [] { OpenLink("procedure TForm_Main.ellaFriend1Click(Sender: TObject)", StatusTexts().RecommendLink); });
    connect(a.About, &QAction::triggered, this, [this] { ShowAbout(); });
    connect(a.HangUp, &QAction::triggered, this,
            [this] { Guarded("procedure TForm_Main.SpeedButton_HangUpClick(Sender: TObject)", [&] { ToggleHangUp(); }); });
    connect(a.CheckForNewVersion, &QAction::triggered, this, [this] {
        Guarded("procedure TForm_Main.CheckforNewVersion1Click(Sender: TObject)", [&] {
            // The action stays disabled until this service is bound, but the check still keeps an
            // unbound call from running.
            if (Services.CheckForNewVersion)
                Services.CheckForNewVersion();
        });
    });
    // triggered passes the new checked state. setChecked in the tray menu's aboutToShow does not
    // emit triggered, so that refresh never rewrites the setting or calls the service.
    connect(a.BrowserIntegration, &QAction::triggered, this, [this](bool checked) { ToggleBrowserIntegration(checked); });
    connect(a.MainWindow, &QAction::triggered, this, [this] { ShowAndActivate(); });
    // Only stores the setting; the tray menu reads it back each time it opens, so the check mark
    // follows changes made elsewhere.
    connect(a.ShutdownAfterDownloading, &QAction::triggered, this, [](bool checked) {
        Guarded("procedure TForm_Main.ShutdownAfterDownloading1Click(Sender: TObject)",
                [&] { Write(Setting::ShutDownComputerAfterDownloading, checked); });
    });
}

// Tree, DownloadCommands and List are dereferenced without checks, so they must exist before this
// runs. The menus share their action objects with the tray menu and tool bar, so enabling or
// checking one shows in every place.
void TForm_Main::CreateMenus()
{
    const TActions& a = Actions;
    QMenu* file = menuBar()->addMenu(Translate("&File"));
    file->addActions({a.Options, a.CheckForNewVersion, a.ViewServerStatistics, a.ClearStatistics});
    file->addSeparator();
    file->addAction(a.Exit);

    QMenu* categories = menuBar()->addMenu(Translate("&Categories"));
    categories->addActions({Tree->AddCategoryAction(), Tree->EditCategoryAction(), Tree->DeleteCategoryAction()});

    const TDownloadCommands& c = *DownloadCommands;
    QMenu* downloads = menuBar()->addMenu(Translate("&Downloads"));
    downloads->addAction(a.AddURL);
    downloads->addSeparator();
    downloads->addActions({c.PauseAction(), c.ResumeAction(), c.ScheduleAction(), c.DeleteAction(), c.RedownloadAction()});
    downloads->addSeparator();
    downloads->addActions({c.DeleteAllAction(), c.PauseAllAction(), c.ResumeAllAction(), c.ClearDoneAction()});
    downloads->addSeparator();
    downloads->addActions({c.ExtractAction(), c.ExtractAndInstallAction(), c.ViewAsTextAction(), c.PropertiesAction()});
    // DownloadCommands updates its actions each time the menu is about to open. Using it as the
    // context object ends the connection if it is deleted first.
    connect(downloads, &QMenu::aboutToShow, DownloadCommands, [this] { DownloadCommands->UpdateActions(); });

    QMenu* view = menuBar()->addMenu(Translate("&View"));
    view->addAction(a.Buttons);
    // ColumnsMenu may give null; the View menu then holds only Buttons.
    if (QMenu* columns = List->ColumnsMenu()) {
        columns->setTitle(Translate("&Columns"));
        view->addMenu(columns);
    }

    QMenu* help = menuBar()->addMenu(Translate("&Help"));
    help->addAction(a.Help);
    help->addSeparator();
    help->addActions({a.BugReports, a.Suggestions, a.TellAFriend});
    help->addSeparator();
    help->addAction(a.About);
}

// The bar is a child of the central widget, and the unchecked static_cast below requires that
// widget's layout to be a QBoxLayout.
void TForm_Main::CreateToolButtons()
{
    Buttons = new TToolButtonBar(centralWidget());
    TDownloadCommands* c = DownloadCommands;
    const TActions& a = Actions;
    // The selection's commands act on whatever is selected when clicked.
    Buttons->AddButton(Translate("Add"), Translate("Add a new URL to download"), a.AddURL);
    Buttons->AddButton(Translate("Delete"), Translate("Delete all selected files from list (not from disk!)"),
                       ThemeIcon("edit-delete", QStyle::SP_TrashIcon), [c] { c->DeleteSelected(); });
    Buttons->AddButton(Translate("Pause"), Translate("Pause all selected downloads"),
                       ToolIcon("media-playback-pause", QStyle::SP_MediaPause), [c] { c->PauseSelected(); });
    Buttons->AddButton(Translate("Resume"), Translate("Resume all selected downloads"),
                       ToolIcon("media-playback-start", QStyle::SP_MediaPlay), [c] { c->ResumeSelected(); });
    Buttons->AddButton(Translate("Scheduler"), Translate("Change scheduler settings"), a.Scheduler);
    Buttons->AddButton(Translate("Hang Up"), Translate("Hang up on completion of downloads (modem users only)"), a.HangUp);
    Buttons->AddButton(Translate("Options..."), Translate("Change program settings"), a.Options);
    // The choice is stored before the buttons are redrawn at the new size.
    Buttons->OnLargeButtons = [this](bool large) {
        Write(Setting::LargeButtons, large);
        DrawButtons(large);
    };
    // The panel's width is saved only when it is being hidden, while it still has its shown width.
    // The new visibility is stored before LoadPanelCategories runs.
    Buttons->OnShowCategories = [this](bool shown) {
        if (!shown)
            SaveCategoriesPanelWidth();
        Write(Setting::ShowCategories, shown);
        LoadPanelCategories();
    };
    // Index 0 puts the bar above everything else in the central layout.
    static_cast<QBoxLayout*>(centralWidget()->layout())->insertWidget(0, Buttons);
}

void TForm_Main::CreateTrayIcon()
{
    // Without a system tray, Tray and TrayMenu stay null, and code that uses them, such as
    // UpdateTrayIcon, checks Tray first.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    Tray = new QSystemTrayIcon(ProgramIcon(), this);
    Tray->setToolTip(QStringLiteral("Corvane"));
    TrayMenu = new QMenu(this);
    const TActions& a = Actions;
    // The tray menu reuses the window's actions, so Exit here asks about running downloads exactly
    // as File > Exit does.
    TrayMenu->addActions({a.MainWindow, a.AddURL, a.Options, a.BrowserIntegration, a.ShutdownAfterDownloading});
    TrayMenu->addSeparator();
    TrayMenu->addAction(a.Exit);
    // The two check marks are refreshed from the stored settings each time the menu opens, since
    // the options dialog or other code may have changed them.
    connect(TrayMenu, &QMenu::aboutToShow, this, [this] {
        Guarded("procedure TForm_Main.PopupMenu_TrayIconPopup(Sender: TObject)", [&] {
            Actions.BrowserIntegration->setChecked(Read(Setting::EnableBrowserIntegration));
            Actions.ShutdownAfterDownloading->setChecked(Read(Setting::ShutDownComputerAfterDownloading));
        });
    });
    Tray->setContextMenu(TrayMenu);
    // Only a Trigger activation opens the window through TrayIconClick; the context request is
    // left to the menu, and double or middle clicks do nothing here.
    connect(Tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            Guarded("procedure TForm_Main.TrayIconClick(Sender: TObject)", [&] { TrayIconClick(); });
    });
    Tray->show();
}

// Each action is enabled exactly when its service is present, so passing empty services disables
// them again. Options and Scheduler both hinge on OptionsApplied alone; the dial-up services are
// optional for the dialog.
void TForm_Main::SetServices(TMainWindowServices services)
{
    Services = std::move(services);
    Actions.HangUp->setEnabled(bool(Services.HangUp));
    Actions.CheckForNewVersion->setEnabled(bool(Services.CheckForNewVersion));
    Actions.BrowserIntegration->setEnabled(bool(Services.BrowserIntegrationChanged));
    Actions.Options->setEnabled(bool(Services.OptionsApplied));
    Actions.Scheduler->setEnabled(bool(Services.OptionsApplied));
}

// The setting is written before the service runs, so the service sees the new state. The tray icon
// is redrawn last, to match it.
void TForm_Main::ToggleBrowserIntegration(bool enabled)
{
    Guarded("procedure TForm_Main.BrowserIntegration1Click(Sender: TObject)", [&] {
        Write(Setting::EnableBrowserIntegration, enabled);
        if (Services.BrowserIntegrationChanged)
            Services.BrowserIntegrationChanged();
        UpdateTrayIcon();
    });
}

// An Extensions setting that is empty or only spaces is reset to its default before the tray
// check, so the repair happens even without a tray.
void TForm_Main::UpdateTrayIcon()
{
    Guarded("procedure TForm_Main.UpdateBrowserIntegrationSettings", [&] {
        if (Read(Setting::Extensions).trimmed().isEmpty())
            Write(Setting::Extensions, Setting::Extensions.Default());
        if (!Tray)
            return;
        // The tray icon looks disabled while the browsers hand nothing over.
        const bool enabled = Read(Setting::EnableBrowserIntegration) || !Read(Setting::ShowDisabledIcon);
        const QIcon icon = ProgramIcon();
        // The greyed look is the program icon's Disabled-mode pixmap at 64 pixels, wrapped in a
        // new icon.
        Tray->setIcon(enabled ? icon : QIcon(icon.pixmap(64, QIcon::Disabled)));
    });
}

void TForm_Main::ClearStatistics()
{
    Guarded("procedure TForm_Main.DeleteStatistics1Click(Sender: TObject)", [&] {
        // The statistics are cleared only on Yes; No leaves them untouched.
        if (AskYesNo(Translate("Statistics are useful for determining which mirror sites to download from. Are you sure "
                               "that you want to clear statistics?"),
                     TPromptIcon::Warning))
            ServerStats().ClearStats();
    });
}

void TForm_Main::ShowAbout()
{
    Guarded("procedure TForm_Main.About1Click(Sender: TObject)", [&] {
        // The about box is created on first use, parented to the window, and reused by every later
        // call; exec shows it modally.
        if (!AboutBox)
            AboutBox = new TForm_AboutBox(this);
        AboutBox->exec();
    });
}

void TForm_Main::OpenManual()
{
    Guarded("procedure TForm_Main.Help2Click(Sender: TObject)", [&] {
        const QString page = ManualPage(QStringLiteral("index.html"));
        if (page.isEmpty())
            ShowMessage(Translate("The manual is not installed."), TPromptIcon::Warning);
        else
            Callbrowser(QUrl::fromLocalFile(page).toString());
    });
}
