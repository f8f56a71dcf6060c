#pragma once
#include "coordination/DownloadWindows.h"
#include "ui/WindowGeometry.h"

#include <QDateTime>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSplitter;
class QSystemTrayIcon;
class TCategoriesTree;
class TDownloadCommands;
class TDownloadListView;
class TDownloadSystem;
class TForm_AboutBox;
class TForm_AddURL;
class TGuiDownloadWindows;
class TMainStatusBar;
class TPowerOffNotice;
class TSystemTrayProgress;
class TToolButtonBar;

// What the program's services do for the window's commands. The window enables a
// command once its service is given; without one the status-bar panels only toggle
// their settings.
struct TMainWindowServices {
    // The Hang Up button and the hang-up panel.
    std::function<void()> HangUp;
    // The scheduler panel: inverts the schedule's use and reloads the scheduler.
    std::function<void()> ToggleSchedule;
    // File > Check for New Version.
    std::function<void()> CheckForNewVersion;
    // After the tray's Browser Integration stored its new state: applies the
    // integration settings.
    std::function<void()> BrowserIntegrationChanged;
    // The window became the active one (the clipboard is readable then on Wayland).
    std::function<void()> Activated;
    // The options dialog's dial-up entries, and the one chosen at its OK.
    std::function<QStringList()> DialUpEntries;
    std::function<void(const QString&)> SetDialUpEntry;
    // After the options dialog's OK: the services take their settings again (browser
    // integration, clipboard monitor, scheduler, start with the desktop).
    std::function<void()> OptionsApplied;
};

// The program's visible main window, where the running program is put together: it
// creates the download system (which loads every record) and hosts the categories
// panel, the download list, the tool buttons, menus, status bar and tray icon. Hiding
// or closing it never ends the program; the program ends through CloseProgram, which
// runs DoBeforeTerminate first.
class TForm_Main : public QMainWindow, public IMainWindow {
public:
    // lockTakenAt: when this process became the one instance (the start-up clean-up
    // removes leftovers older than that). dialUp: what hangs up after the last
    // download, or none.
    explicit TForm_Main(const QDateTime& lockTakenAt, IDialUp* dialUp = nullptr, QWidget* parent = nullptr);
    ~TForm_Main() override;

    TDownloadSystem& DownloadSystem() { return *System; }
    TDownloadListView* DownloadList() const { return List; }
    TCategoriesTree* CategoriesTree() const { return Tree; }
    TDownloadCommands* Commands() const { return DownloadCommands; }
    TMainStatusBar* StatusPanels() const { return Status; }
    TToolButtonBar* ToolButtons() const { return Buttons; }
    QSplitter* CategoriesSplitter() const { return Splitter; }
    QSystemTrayIcon* TrayIcon() const { return Tray; }
    TPowerOffNotice* PowerOffNotice() const { return PowerOff; }
    // The icon per running download while ShowSystemTrayIcons is on; none otherwise.
    TSystemTrayProgress* TrayProgress() const { return TrayProgressIcons.get(); }
    // Shows or removes those icons as ShowSystemTrayIcons now says (the start-up, and
    // the options dialog after OK).
    void ApplyTrayProgressSetting();
    TGuiDownloadWindows& DownloadWindows() const { return *Windows; }

    // Binds the commands to the program's services and enables them.
    void SetServices(TMainWindowServices services);
    // The status bar's first panel when no hint shows.
    void SetReadyText(const QString& text);

    // Shows the window as the start-up leaves it: minimised to the tray when set so
    // and a tray exists, maximised or normal as it was left.
    void ShowAtStart();
    // Brings the window back (from the tray, minimised, behind others) and asks the
    // desktop to activate it.
    void ShowAndActivate();
    // Saves what the window keeps between runs: the list's columns, the position, the
    // chosen category and the categories panel's width.
    void DoBeforeTerminate();

    // The exit command: asks first while downloads run.
    void ExitCommand();
    // Ends the program without asking (a signal, the desktop session's end): every
    // download is paused and DoBeforeTerminate runs. Only the first call acts.
    void Terminate();
    // The options dialog, at page (-1: the page shown last); after OK the settings are
    // applied, and a changed language asks to restart.
    void OptionsCommand(int page = -1);
    // Runs the add-URL dialog and adds what it gives.
    void AddURLCommand();
    // A link dropped on the window or given from outside: an http, https or ftp URL
    // with a file name becomes a download. True when one was added.
    bool AddDroppedUrl(const QString& text);

    void UpdateStatusBar();
    void UpdateStatusBarFast();

    // IMainWindow
    void PopulateVDT(bool keepSelection) override;
    void CloseProgram() override;

    // Raised once the program is to end (after DoBeforeTerminate): the application
    // quits its event loop.
    std::function<void()> OnTerminate;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void DeferredStartup();
    void CreateActions();
    void CreateMenus();
    void CreateToolButtons();
    void CreateTrayIcon();
    void LoadColorSettingsFromRegistry();
    void LoadPanelCategories();
    void SaveCategoriesPanelWidth();
    void DrawButtons(bool large);
    void UpdateTrayIcon();
    void ToggleBrowserIntegration(bool enabled);
    void ApplyOptions();
    void BindPowerOffCountdown();
    void ShowWhereLeft();
    void MinimizeToTray();
    void TrayIconClick();
    void ToggleHangUp();
    void ToggleScheduler();
    void ClearStatistics();
    void ShowAbout();
    void OpenManual();

    QDateTime LockTakenAt;
    TWindowGeometry Geometry;
    std::unique_ptr<TGuiDownloadWindows> Windows;
    std::unique_ptr<TDownloadSystem> System;
    TToolButtonBar* Buttons = nullptr;
    QSplitter* Splitter = nullptr;
    TCategoriesTree* Tree = nullptr;
    TDownloadListView* List = nullptr;
    TDownloadCommands* DownloadCommands = nullptr;
    TMainStatusBar* Status = nullptr;
    QSystemTrayIcon* Tray = nullptr;
    std::unique_ptr<TSystemTrayProgress> TrayProgressIcons;
    QMenu* TrayMenu = nullptr;
    TForm_AddURL* AddURLDialog = nullptr;
    TForm_AboutBox* AboutBox = nullptr;
    TPowerOffNotice* PowerOff = nullptr;
    IDialUp* DialUp = nullptr;
    TMainWindowServices Services;
    QTimer StatusBarTimer;
    QTimer TimeOutTimer;
    QString ReadyText;
    bool FirstShow = true;
    bool Terminating = false;

    struct TActions {
        QAction *Options, *CheckForNewVersion, *ViewServerStatistics, *ClearStatistics, *Exit;
        QAction *AddURL, *Scheduler, *HangUp, *Buttons;
        QAction *Help, *BugReports, *Suggestions, *TellAFriend, *About;
        QAction *MainWindow, *BrowserIntegration, *ShutdownAfterDownloading;
    } Actions {};
};
