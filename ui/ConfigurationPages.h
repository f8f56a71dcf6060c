#pragma once
#include "records/Settings.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TColorBox;

// The eleven pages of the options dialog with their controls, the rules that enable
// them, their buttons, and the load, check and save of their settings. Every control
// carries its design name as object name. The pages hold nothing of their own: what
// they show comes from the settings when loaded, and goes back only through Save.
class TConfigurationPages {
public:
    // The dial-up entries the connection page lists.
    explicit TConfigurationPages(QStringList dialUpEntries);

    // Page captions before translation, in the order of the page list.
    static const QStringList& PageCaptions();
    static constexpr int SchedulerPage = 5;
    // The page at position index (owned by the caller once taken).
    const std::vector<QWidget*>& Pages() const { return PageWidgets; }

    // Every control from its setting, then the enabling rules.
    void Load();
    // The first field whose text is no acceptable value, with the message saying why;
    // none when all are fine. Nothing is stored.
    struct TProblem {
        QWidget* Field = nullptr;
        QString Message;
    };
    TProblem Check() const;
    // Stores every control but the partial-downloads folder and the language (checked
    // first: call only when Check found nothing); setDialUpEntry gets the dial-up entry.
    void Save(const std::function<void(const QString&)>& setDialUpEntry) const;
    // The folder the partial-downloads field shows.
    QString PartialDownloadsFolder() const;
    void SetPartialDownloadsFolder(const QString& folder);

    // Integration
    QCheckBox *CheckBox_LaunchOnStartup, *CheckBox_MonitorCliboard, *CheckBox_EnableBrowserIntegration;
    QCheckBox *CheckBox_IntegrateWithChromium, *CheckBox_IntegrateWithFirefox;
    QCheckBox *CheckBox_IntegrateWithInternetExplorer, *CheckBox_IntegrateWithNetscape, *CheckBox_IntegrateWithOpera;
    QLabel* Label_HandleExtensions;
    QPlainTextEdit* Memo_Extensions;
    QPushButton* Button_DefaultExtensions;
    // Folders
    QCheckBox* CheckBox_DateFolders;
    QComboBox *ComboBox_Date1, *ComboBox_Date2, *ComboBox_Date3, *ComboBox_DateDivider1, *ComboBox_DateDivider2;
    QLineEdit *Edit_DefaultDownloadDirectory, *Edit_PartialDownloadsDirectory;
    QPushButton *Button_DefaultDownloadDirectory, *Button_PartialDownloadsDirectory;
    // Download List
    QComboBox* ComboBox_Theme;
    QPushButton* Button_Reset;
    TColorBox *ColorBox_Background, *ColorBox_Downloading, *ColorBox_Paused, *ColorBox_Done, *ColorBox_Error,
        *ColorBox_Other;
    QCheckBox *CheckBox_DrawProgressBars, *CheckBox_GridLines, *CheckBox_RemoveSuccessfulDownloadFromList,
        *CheckBox_RemoveUnexistingFilesFromList;
    // Connection
    QComboBox* ComboBox_ConnectionType;
    QLineEdit* Edit_bps;
    QRadioButton *RadioButton_AlwaysConnect, *RadioButton_ConnectUsingDialUp;
    QListWidget* ListBox_Connections;
    QCheckBox *CheckBox_AlwaysDownloadWhenConnected, *CheckBox_DisconnectAfterDownload;
    // Dialogs
    QCheckBox *CheckBox_ShowSaveDialog, *CheckBox_ShowDownloadWindow, *CheckBox_ShowCompletedDialog,
        *CheckBox_ShowSystemTrayIcons;
    // Scheduler
    QCheckBox* CheckBox_EnableScheduleStart;
    QWidget* Panel_Schedule;
    QComboBox *ComboBox_StartTime, *ComboBox_EndTime;
    QCheckBox* CheckBox_Weekly[7]; // Monday first
    QDateEdit *DateTimePicker_Recurrence_StartDate, *DateTimePicker_Recurrence_EndDate;
    QRadioButton *RadioButton_Recurrence_NoEnd, *RadioButton_Recurrence_EndBy;
    // Anti-Virus
    QCheckBox* CheckBox_VirusChecking;
    QLineEdit *Edit_AntivirusExecutablePath, *Edit_AntivirusExecutableParameters;
    QPushButton* Button_ExecutablePath;
    // Proxy/Firewall
    QCheckBox *CheckBox_UseHTTPProxy, *CheckBox_UseFTPProxy, *CheckBox_PassiveMode;
    QLineEdit *Edit_HTTPProxyAddress, *Edit_HTTPProxyPort, *Edit_HTTPProxyUser, *Edit_HTTPProxyPass;
    QLineEdit *Edit_FTPProxyAddress, *Edit_FTPProxyPort;
    QPushButton *Button_FindHTTPProxy, *Button_FindFTPProxy;
    // Performance
    QCheckBox* CheckBox_TryLocalMirrorlist;
    QLineEdit *labelededitMaxDownloads, *labelededitSplitParts, *labelededitSmallestSplitSize, *LabeledEdit_TimeOut,
        *LabeledEdit_RetryDelay, *LabeledEdit_RetryTimes;
    // General
    QCheckBox *CheckBox_ShutDownComputerAfterDownloading, *CheckBox_AutoCloseAfterDownloads, *CheckBox_MinimizeOrClose,
        *CheckBox_ShowDisabledIcon, *CheckBox_StartMinimized, *CheckBox_CheckForUpdates;
    // Language
    QComboBox* ComboBox_Languages;
    QLabel *Label_Language_Date, *Label_Language_Author, *Label_Language_EMail, *Label_Language_Comment;
    QLabel *Label_Language_Introduction, *Label_Language_WebSite;

    // The enabling rules, run by the controls and after Load.
    void BrowserIntegrationChanged();
    void ThemeChanged();
    void ColorChanged();
    void ResetColors();
    void ConnectionTypeChanged();
    void ConnectionChanged();
    void ScheduleChanged();
    void ProxyChanged();
    void VirusCheckingChanged();
    // The languages of the translator's folder into the list, the stored one chosen.
    void LoadLanguages();
    // A language chosen (also at load): stored as CurrentLanguage and TranslationFile,
    // loaded into the translator, and described on the page.
    void LanguageChosen();
    // "Find": the desktop's proxy for that protocol ("http" or "ftp") into its fields.
    void FindProxy(const QString& protocol);

    // The connection types with their fixed speeds; "Other" (the last) has none.
    static const QStringList& ConnectionTypes();

private:
    QWidget* IntegrationPage();
    QWidget* FoldersPage();
    QWidget* DownloadListPage();
    QWidget* ConnectionPage(const QStringList& dialUpEntries);
    QWidget* DialogsPage();
    QWidget* SchedulerPage_();
    QWidget* AntiVirusPage();
    QWidget* ProxyPage();
    QWidget* PerformancePage();
    QWidget* GeneralPage();
    QWidget* LanguagePage();
    // An edit for digits only; a required one refuses to be left empty.
    QLineEdit* NumberField(const char* name, QWidget* parent, bool required);
    void ChooseFolder(QLineEdit* edit);
    void ChooseAntivirus();
    void LoadColors(int theme);
    TColorBox* ColorBox(int role) const;

    // The controls that show one setting as they are.
    std::vector<std::pair<QAbstractButton*, const BoolSetting*>> Flags() const;
    std::vector<std::pair<QLineEdit*, const StringSetting*>> Texts() const;
    std::vector<std::pair<QLineEdit*, const IntegerSetting*>> Numbers() const;

    std::vector<QWidget*> PageWidgets;
    // The translator's "language<TAB>file" lines, read when the languages were listed.
    QStringList Languages;
};
