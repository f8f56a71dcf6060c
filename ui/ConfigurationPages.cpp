// The options dialog's pages: their controls and layouts.
#include "ui/ConfigurationPages.h"

#include "coordination/Prompter.h"
#include "platform/base/Guard.h"
#include "platform/process/Launch.h"
#include "records/Settings.h"
#include "ui/ColorBox.h"
#include "ui/translation/Translator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTime>
#include <QVBoxLayout>

namespace {
QString Tr(const char* text)
{
    // Translates a source text given as UTF-8.
    return Translate(QString::fromUtf8(text));
}

template <class T>
T* Named(T* widget, const char* name)
{
    // Sets the object name and returns the same widget, so a widget can be created, named and
    // stored in one expression.
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QCheckBox* CheckBox(const char* name, const QString& caption, QLayout* layout)
{
    // The box is made without a parent. Adding it to the layout hands it to the layout's widget.
    auto* box = Named(new QCheckBox(caption), name);
    layout->addWidget(box);
    return box;
}

QGroupBox* Group(const char* caption, QLayout* layout)
{
    // The group is added to the layout and returned, so the caller can give it a layout of its own
    // to hold its controls.
    auto* group = new QGroupBox(Tr(caption));
    layout->addWidget(group);
    return group;
}

// A page: its controls top down, the rest of the height left empty below them.
QVBoxLayout* NewPage(QWidget*& page)
{
    // The page is created here and handed back through the reference, and the caller returns it as
    // the finished page.
    page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QPushButton* BrowseButton(const char* name)
{
    auto* button = Named(new QPushButton(QStringLiteral("...")), name);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The width is capped at the width of four dots plus 24 pixels, so the button stays small
    // beside its field.
    button->setMaximumWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);
    return button;
}

// A label above a field with its "..." button.
void PathRow(const char* caption, QLineEdit* edit, QPushButton* button, QVBoxLayout* layout)
{
    layout->addWidget(new QLabel(Tr(caption)));
    auto* row = new QHBoxLayout;
    // The field takes all spare width, while the button keeps its size.
    row->addWidget(edit, 1);
    row->addWidget(button);
    layout->addLayout(row);
}

// Digits only; leaving a required field empty says so and puts the value it had back.
class TNumberRule : public QObject {
public:
    // The rule is a child of the edit and is freed with it. The validator accepts only digits, the
    // empty text included, so an empty field is caught when focus leaves it. Only required fields
    // get the event filter.
    TNumberRule(QLineEdit* edit, bool required) : QObject(edit), Edit(edit)
    {
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        if (required)
            edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            bool number = false;
            // On entering the field, its number is remembered. Text that is not an int remembers
            // 0: an empty field, or 99999999999, which is too large for int.
            const int value = Edit->text().toInt(&number);
            Remembered = number ? value : 0;
        } else if (event->type() == QEvent::FocusOut && Edit->text().isEmpty() && !Warning) {
            Guarded("procedure TForm_Configuration.LabeledEditExit(Sender: TObject)", [&] {
                Warning = true;
                // The old value goes back before the message appears, so the field is never left
                // empty.
                Edit->setText(QString::number(Remembered));
                ShowMessage(Tr("You have to enter a number."), TPromptIcon::Warning);
                // Focus returns to the field after the message. This also fires FocusIn, which
                // remembers the restored value.
                Edit->setFocus();
                Warning = false;
            });
        }
        // Returning false lets the edit handle its focus events as usual.
        return false;
    }

private:
    QLineEdit* Edit;
    int Remembered = 0;
    bool Warning = false;
};
}

const QStringList& TConfigurationPages::PageCaptions()
{
    // Eleven captions, one per page, in the order the constructor builds PageWidgets, so a
    // caption's index is its page's index.
    static const QStringList captions{
        QStringLiteral("Integration"), QStringLiteral("Folders"), QStringLiteral("Download List"),
        QStringLiteral("Connection"), QStringLiteral("Dialogs"), QStringLiteral("Scheduler"),
        QStringLiteral("Anti-Virus"), QStringLiteral("Proxy/Firewall"), QStringLiteral("Performance"),
        QStringLiteral("General"), QStringLiteral("Language")};
    return captions;
}

const QStringList& TConfigurationPages::ConnectionTypes()
{
    // An entry's index here is its index in ComboBox_ConnectionType. Only Other is translated when
    // the box is filled.
    static const QStringList types{
        QStringLiteral("14.4k"), QStringLiteral("28.8k"), QStringLiteral("33.6k"), QStringLiteral("56.6k"),
        QStringLiteral("ISDN 64k"), QStringLiteral("ISDN 128k"), QStringLiteral("256k Cable/DSL"),
        QStringLiteral("300k Cable/DSL"), QStringLiteral("512k Cable/DSL"), QStringLiteral("T1"), QStringLiteral("Other")};
    return types;
}

TConfigurationPages::TConfigurationPages(QStringList dialUpEntries)
{
    // Each builder creates its page and stores its controls in the members. The connections run
    // lambdas that use this, with the page as context, so this object has to live as long as its
    // pages can emit signals.
    PageWidgets = {IntegrationPage(), FoldersPage(),   DownloadListPage(),
                   ConnectionPage(dialUpEntries), DialogsPage(), SchedulerPage_(),
                   AntiVirusPage(),    ProxyPage(),     PerformancePage(),
                   GeneralPage(),      LanguagePage()};
}

QLineEdit* TConfigurationPages::NumberField(const char* name, QWidget* parent, bool required)
{
    // The edit gets its parent at once, and its TNumberRule is a child of it. required adds the
    // check that refuses an empty field.
    auto* edit = Named(new QLineEdit(parent), name);
    new TNumberRule(edit, required);
    return edit;
}

QWidget* TConfigurationPages::IntegrationPage()
{
    QWidget* page;
    QVBoxLayout* layout = NewPage(page);
    // The layout is installed on the group that Group has already added to the page.
    auto* system = new QVBoxLayout(Group("Browser/System Integration:", layout));
    CheckBox_LaunchOnStartup = CheckBox("CheckBox_LaunchOnStartup",
                                        Tr("Launch") + QStringLiteral(" Corvane ") + Tr("on startup"), system);
    CheckBox_MonitorCliboard = CheckBox("CheckBox_MonitorCliboard", Tr("Monitor URLs in clipboard"), system);
    auto* browsers = new QVBoxLayout(Group("Browsers:", layout));
    CheckBox_EnableBrowserIntegration =
        CheckBox("CheckBox_EnableBrowserIntegration", Tr("Enable Browser Integration"), browsers);
    // The per-browser boxes sit in their own layout, indented 20 pixels under the master box.
    auto* each = new QVBoxLayout;
    each->setContentsMargins(20, 0, 0, 0);
    browsers->addLayout(each);
    const QString with = Tr("Integrate with") + QLatin1Char(' ');
    CheckBox_IntegrateWithChromium = CheckBox("CheckBox_IntegrateWithChromium",
        with + QStringLiteral("Chromium / Chrome (") + Tr("native messaging host") + QLatin1Char(')'), each);
    CheckBox_IntegrateWithFirefox = CheckBox("CheckBox_IntegrateWithFirefox",
        with + QStringLiteral("Firefox (") + Tr("native messaging host") + QLatin1Char(')'), each);
    CheckBox_IntegrateWithInternetExplorer = CheckBox("CheckBox_IntegrateWithInternetExplorer",
        with + QStringLiteral("Internet Explorer (") + Tr("helper library") + QLatin1Char(')'), each);
    CheckBox_IntegrateWithNetscape = CheckBox("CheckBox_IntegrateWithNetscape",
        with + QStringLiteral("Netscape (") + Tr("plug-in and protocol handler") + QLatin1Char(')'), each);
    CheckBox_IntegrateWithOpera = CheckBox("CheckBox_IntegrateWithOpera",
        with + QStringLiteral("Opera (") + Tr("plug-in") + QLatin1Char(')'), each);
    Label_HandleExtensions = Named(new QLabel(Tr("Let") + QStringLiteral(" Corvane ")
                                              + Tr("handle the following extensions:")), "Label_HandleExtensions");
    Label_HandleExtensions->setWordWrap(true);
    browsers->addWidget(Label_HandleExtensions);
    Memo_Extensions = Named(new QPlainTextEdit, "Memo_Extensions");
    // Tab moves to the next control instead of typing a tab into the list.
    Memo_Extensions->setTabChangesFocus(true);
    browsers->addWidget(Memo_Extensions, 1);
    Button_DefaultExtensions = Named(new QPushButton(Tr("Set To Default")), "Button_DefaultExtensions");
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Button_DefaultExtensions);
    browsers->addLayout(row);
    // Item 1 of the page's layout is the Browsers group. It takes all spare height, and the
    // extension list inside it takes the group's spare height.
    layout->setStretch(1, 1);
    QObject::connect(CheckBox_EnableBrowserIntegration, &QCheckBox::toggled, page, [this] { BrowserIntegrationChanged(); });
    QObject::connect(Button_DefaultExtensions, &QPushButton::clicked, page, [this] {
        // Replaces the list with the Extensions setting's default; nothing is saved here.
        Memo_Extensions->setPlainText(Setting::Extensions.Default());
    });
    return page;
}

QWidget* TConfigurationPages::FoldersPage()
{
    QWidget* page;
    QVBoxLayout* layout = NewPage(page);
    auto* dates = new QVBoxLayout(Group("Auto Creation of Date Folders:", layout));
    CheckBox_DateFolders = CheckBox("CheckBox_DateFolders",
                                    Tr("Create date folders and automatically add downloads without save dialog"), dates);
    dates->addWidget(new QLabel(Tr("Use this format for the naming of the folders:")));
    auto* format = new QHBoxLayout;
    // Both lists start with an empty entry.
    const QStringList parts{QString(), Tr("Year"), Tr("Month"), Tr("Day")};
    const QStringList dividers{QString(), QStringLiteral("-"), QStringLiteral("_")};
    // Each combo is added in turn to the same row, as part, divider, part, divider, part, which
    // gives for example Year - Month - Day.
    auto combo = [&](const char* name, const QStringList& items) {
        auto* box = Named(new QComboBox, name);
        box->addItems(items);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        format->addWidget(box);
        return box;
    };
    ComboBox_Date1 = combo("ComboBox_Date1", parts);
    ComboBox_DateDivider1 = combo("ComboBox_DateDivider1", dividers);
    ComboBox_Date2 = combo("ComboBox_Date2", parts);
    ComboBox_DateDivider2 = combo("ComboBox_DateDivider2", dividers);
    ComboBox_Date3 = combo("ComboBox_Date3", parts);
    // The stretch keeps the combos together at the left.
    format->addStretch(1);
    dates->addLayout(format);
    auto* save = new QVBoxLayout(Group("Save To:", layout));
    Edit_DefaultDownloadDirectory = Named(new QLineEdit, "Edit_DefaultDownloadDirectory");
    Button_DefaultDownloadDirectory = BrowseButton("Button_DefaultDownloadDirectory");
    PathRow("Default download folder:", Edit_DefaultDownloadDirectory, Button_DefaultDownloadDirectory, save);
    Edit_PartialDownloadsDirectory = Named(new QLineEdit, "Edit_PartialDownloadsDirectory");
    Button_PartialDownloadsDirectory = BrowseButton("Button_PartialDownloadsDirectory");
    PathRow("Partial downloads folder (used by program, invisible to user):", Edit_PartialDownloadsDirectory,
            Button_PartialDownloadsDirectory, save);
    layout->addStretch(1);
    QObject::connect(Button_DefaultDownloadDirectory, &QPushButton::clicked, page,
                     [this] { ChooseFolder(Edit_DefaultDownloadDirectory); });
    QObject::connect(Button_PartialDownloadsDirectory, &QPushButton::clicked, page,
                     [this] { ChooseFolder(Edit_PartialDownloadsDirectory); });
    return page;
}

QWidget* TConfigurationPages::DownloadListPage()
{
    QWidget* page;
    QVBoxLayout* layout = NewPage(page);
    auto* colors = new QGridLayout(Group("Colors:", layout));
    ComboBox_Theme = Named(new QComboBox, "ComboBox_Theme");
    // The entries are Standard, the program's own theme and Custom, in that order.
    ComboBox_Theme->addItems({Tr("Standard"), QStringLiteral("Corvane"), Tr("Custom")});
    Button_Reset = Named(new QPushButton(Tr("Reset")), "Button_Reset");
    colors->addWidget(ComboBox_Theme, 0, 0, 1, 2);
    colors->addWidget(Button_Reset, 0, 2, 1, 2, Qt::AlignLeft);
    const struct {
        TColorBox** box;
        const char *name, *caption;
    } boxes[] = {
        {&ColorBox_Background, "ColorBox_Background", "Background:"},
        {&ColorBox_Downloading, "ColorBox_Downloading", "Downloading:"},
        {&ColorBox_Done, "ColorBox_Done", "Done:"},
        {&ColorBox_Error, "ColorBox_Error", "Error:"},
        {&ColorBox_Paused, "ColorBox_Paused", "Paused/Scheduled:"},
        {&ColorBox_Other, "ColorBox_Other", "Other:"},
    };
    int at = 0;
    // Six boxes go two to a row below the theme row. Entry 0 goes to row 1, columns 0 and 1; entry
    // 1 to row 1, columns 2 and 3; entry 4 to row 3, columns 0 and 1.
    for (const auto& entry : boxes) {
        *entry.box = Named(new TColorBox, entry.name);
        (*entry.box)->OnChange = [this] { ColorChanged(); };
        const int row = 1 + at / 2, column = (at % 2) * 2;
        colors->addWidget(new QLabel(Tr(entry.caption)), row, column);
        colors->addWidget(*entry.box, row, column + 1);
        ++at;
    }
    // Columns 1 and 3 hold the boxes and take the spare width, while the labels keep theirs.
    colors->setColumnStretch(1, 1);
    colors->setColumnStretch(3, 1);
    auto* list = new QVBoxLayout(Group("List:", layout));
    CheckBox_DrawProgressBars = CheckBox("CheckBox_DrawProgressBars", Tr("Show progress bars in status column"), list);
    CheckBox_GridLines = CheckBox("CheckBox_GridLines", Tr("Show grid lines"), list);
    CheckBox_RemoveSuccessfulDownloadFromList =
        CheckBox("CheckBox_RemoveSuccessfulDownloadFromList", Tr("Remove successful downloads from list"), list);
    CheckBox_RemoveUnexistingFilesFromList = CheckBox("CheckBox_RemoveUnexistingFilesFromList",
        Tr("Remove files, at startup, from list that are no longer stored on your computer"), list);
    // The tooltip repeats the long caption in case it is cut off.
    CheckBox_RemoveUnexistingFilesFromList->setToolTip(CheckBox_RemoveUnexistingFilesFromList->text());
    layout->addStretch(1);
    // activated reports only the user's choice, not an index set in code.
    QObject::connect(ComboBox_Theme, &QComboBox::activated, page, [this] { ThemeChanged(); });
    QObject::connect(Button_Reset, &QPushButton::clicked, page, [this] { ResetColors(); });
    return page;
}

QWidget* TConfigurationPages::ConnectionPage(const QStringList& dialUpEntries)
{
    QWidget* page;
    QVBoxLayout* layout = NewPage(page);
    auto* speed = new QHBoxLayout(Group("Connection Type/Speed:", layout));
    ComboBox_ConnectionType = Named(new QComboBox, "ComboBox_ConnectionType");
    for (const QString& type : ConnectionTypes())
        ComboBox_ConnectionType->addItem(type == QStringLiteral("Other") ? Tr("Other") : type);
    // The speed field takes digits only and may stay empty.
    Edit_bps = NumberField("Edit_bps", page, false);
    // The width is that of thirteen zeros plus 16 pixels.
    Edit_bps->setMaximumWidth(Edit_bps->fontMetrics().horizontalAdvance(QStringLiteral("0000000000000")) + 16);
    speed->addWidget(ComboBox_ConnectionType);
    speed->addWidget(Edit_bps);
    speed->addWidget(new QLabel(Tr("bps")));
    speed->addStretch(1);
    auto* connection = new QVBoxLayout(Group("Connection:", layout));
    RadioButton_AlwaysConnect = Named(new QRadioButton(Tr("Always connected to the Internet")), "RadioButton_AlwaysConnect");
    RadioButton_ConnectUsingDialUp =
        Named(new QRadioButton(Tr("Connect using dial-up networking (pppd peers)")), "RadioButton_ConnectUsingDialUp");
    // Both radio buttons share the Connection group as parent, so they exclude each other.
    connection->addWidget(RadioButton_AlwaysConnect);
    connection->addWidget(RadioButton_ConnectUsingDialUp);
    ListBox_Connections = Named(new QListWidget, "ListBox_Connections");
    ListBox_Connections->addItems(dialUpEntries);
    connection->addWidget(ListBox_Connections, 1);
    CheckBox_AlwaysDownloadWhenConnected = CheckBox("CheckBox_AlwaysDownloadWhenConnected",
                                                    Tr("Always start automatic downloading when connected"), connection);
    CheckBox_DisconnectAfterDownload =
        CheckBox("CheckBox_DisconnectAfterDownload", Tr("Disconnect after download is completed"), connection);
    // Item 1 of the page, the Connection group, takes all spare height, which the dial-up list
    // then fills.
    layout->setStretch(1, 1);
    QObject::connect(ComboBox_ConnectionType, &QComboBox::activated, page, [this] { ConnectionTypeChanged(); });
    // A switch from one radio button to the other always toggles the dial-up button, so this one
    // connection sees every change between them.
    QObject::connect(RadioButton_ConnectUsingDialUp, &QRadioButton::toggled, page, [this] { ConnectionChanged(); });
    return page;
}

QWidget* TConfigurationPages::DialogsPage()
{
    QWidget* page;
    QVBoxLayout* layout = NewPage(page);
    auto* show = new QVBoxLayout(Group("Show:", layout));
    CheckBox_ShowSaveDialog = CheckBox("CheckBox_ShowSaveDialog", Tr("Save As dialog"), show);
    CheckBox_ShowDownloadWindow = CheckBox("CheckBox_ShowDownloadWindow", Tr("Download window"), show);
    CheckBox_ShowCompletedDialog = CheckBox("CheckBox_ShowCompletedDialog", Tr("Download Complete dialog"), show);
    CheckBox_ShowSystemTrayIcons =
        CheckBox("CheckBox_ShowSystemTrayIcons", Tr("Show System Tray icons for downloads"), show);
    layout->addStretch(1);
    return page;
}

QWidget* TConfigurationPages::SchedulerPage_()
{
    QWidget* page;
    QVBoxLayout* layout = NewPage(page);
    CheckBox_EnableScheduleStart = CheckBox("CheckBox_EnableScheduleStart", Tr("Enable scheduled downloads"), layout);
    // All schedule controls live in one panel below the enable box.
    Panel_Schedule = Named(new QWidget, "Panel_Schedule");
    auto* panel = new QVBoxLayout(Panel_Schedule);
    panel->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel_Schedule);
    auto* time = new QFormLayout(Group("Time:", panel));
    time->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    ComboBox_StartTime = Named(new QComboBox, "ComboBox_StartTime");
    ComboBox_EndTime = Named(new QComboBox, "ComboBox_EndTime");
    const QLocale locale;
    // There are 48 entries in half-hour steps from midnight. Step 13 is QTime(6, 30), so an
    // entry's index is the hour times two, plus one for half past. Both combos get the same list,
    // so one index means the same time in either.
    for (int step = 0; step < 48; ++step) {
        // Times are shown in the locale's short format.
        const QString shown = locale.toString(QTime(step / 2, (step % 2) * 30), QLocale::ShortFormat);
        ComboBox_StartTime->addItem(shown);
        ComboBox_EndTime->addItem(shown);
    }
    for (QComboBox* box : {ComboBox_StartTime, ComboBox_EndTime})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    time->addRow(Tr("Start:"), ComboBox_StartTime);
    time->addRow(Tr("End:"), ComboBox_EndTime);
    auto* days = new QGridLayout(Group("Recurrence Pattern:", panel));
    const char* const names[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (int day = 0; day < 7; ++day) {
        // The empty name given here is replaced on the next line by one built from the English
        // day.
        CheckBox_Weekly[day] = Named(new QCheckBox(Tr(names[day])), "");
        CheckBox_Weekly[day]->setObjectName(QStringLiteral("CheckBox_Weekly_") + QLatin1String(names[day]));
        // Four days to a row: Mon to Thu in row 0, Fri to Sun in row 1.
        days->addWidget(CheckBox_Weekly[day], day / 4, day % 4);
    }
    auto* range = new QGridLayout(Group("Range of recurrence:", panel));
    DateTimePicker_Recurrence_StartDate = Named(new QDateEdit, "DateTimePicker_Recurrence_StartDate");
    DateTimePicker_Recurrence_EndDate = Named(new QDateEdit, "DateTimePicker_Recurrence_EndDate");
    for (QDateEdit* picker : {DateTimePicker_Recurrence_StartDate, DateTimePicker_Recurrence_EndDate})
        picker->setCalendarPopup(true);
    // Both radio buttons sit in the Range group and exclude each other, so a switch between them
    // always toggles End by.
    RadioButton_Recurrence_NoEnd = Named(new QRadioButton(Tr("No end date")), "RadioButton_Recurrence_NoEnd");
    RadioButton_Recurrence_EndBy = Named(new QRadioButton(Tr("End by:")), "RadioButton_Recurrence_EndBy");
    range->addWidget(new QLabel(Tr("Start:")), 0, 0);
    range->addWidget(DateTimePicker_Recurrence_StartDate, 0, 1);
    range->addWidget(RadioButton_Recurrence_NoEnd, 0, 2);
    range->addWidget(RadioButton_Recurrence_EndBy, 1, 2);
    range->addWidget(DateTimePicker_Recurrence_EndDate, 1, 3);
    // Column 4 is empty and takes the spare width, keeping the controls at the left.
    range->setColumnStretch(4, 1);
    layout->addStretch(1);
    // ScheduleChanged follows both the enable box and the end-date choice.
    QObject::connect(CheckBox_EnableScheduleStart, &QCheckBox::toggled, page, [this] { ScheduleChanged(); });
    QObject::connect(RadioButton_Recurrence_EndBy, &QRadioButton::toggled, page, [this] { ScheduleChanged(); });
    return page;
}

QWidget* TConfigurationPages::AntiVirusPage()
{
    QWidget* page;
    QVBoxLayout* layout = NewPage(page);
    auto* group = new QVBoxLayout(Group("Virus Checking:", layout));
    CheckBox_VirusChecking = CheckBox("CheckBox_VirusChecking", Tr("Virus check after download using:"), group);
    Edit_AntivirusExecutablePath = Named(new QLineEdit, "Edit_AntivirusExecutablePath");
    Button_ExecutablePath = BrowseButton("Button_ExecutablePath");
    PathRow("Antivirus executable:", Edit_AntivirusExecutablePath, Button_ExecutablePath, group);
    group->addWidget(new QLabel(Tr("Parameters to executable:")));
    Edit_AntivirusExecutableParameters = Named(new QLineEdit, "Edit_AntivirusExecutableParameters");
    group->addWidget(Edit_AntivirusExecutableParameters);
    layout->addStretch(1);
    // VirusCheckingChanged runs on each change of the box, and the browse button goes to
    // ChooseAntivirus.
    QObject::connect(CheckBox_VirusChecking, &QCheckBox::toggled, page, [this] { VirusCheckingChanged(); });
    QObject::connect(Button_ExecutablePath, &QPushButton::clicked, page, [this] { ChooseAntivirus(); });
    return page;
}

QWidget* TConfigurationPages::ProxyPage()
{
    QWidget* page;
    QVBoxLayout* layout = NewPage(page);
    // Plain text fields are made with the page as parent, and the grid places them afterwards.
    auto field = [page](const char* name) { return Named(new QLineEdit(page), name); };
    auto* http = new QGridLayout(Group("HTTP Proxy:", layout));
    CheckBox_UseHTTPProxy = Named(new QCheckBox(Tr("Use HTTP Proxy")), "CheckBox_UseHTTPProxy");
    Edit_HTTPProxyAddress = field("Edit_HTTPProxyAddress");
    // Port fields take digits only and may stay empty.
    Edit_HTTPProxyPort = NumberField("Edit_HTTPProxyPort", page, false);
    Edit_HTTPProxyUser = field("Edit_HTTPProxyUser");
    Edit_HTTPProxyPass = field("Edit_HTTPProxyPass");
    // The password is shown masked.
    Edit_HTTPProxyPass->setEchoMode(QLineEdit::Password);
    Button_FindHTTPProxy = Named(new QPushButton(Tr("Find")), "Button_FindHTTPProxy");
    http->addWidget(CheckBox_UseHTTPProxy, 0, 0, 1, 3);
    http->addWidget(Button_FindHTTPProxy, 0, 3, Qt::AlignRight);
    http->addWidget(new QLabel(Tr("Address:")), 1, 0);
    http->addWidget(Edit_HTTPProxyAddress, 1, 1);
    http->addWidget(new QLabel(Tr("Port:")), 1, 2);
    http->addWidget(Edit_HTTPProxyPort, 1, 3);
    http->addWidget(new QLabel(Tr("User:")), 2, 0);
    http->addWidget(Edit_HTTPProxyUser, 2, 1);
    http->addWidget(new QLabel(Tr("Pass:")), 2, 2);
    http->addWidget(Edit_HTTPProxyPass, 2, 3);
    // The address column gets three parts of the spare width, and the port and password column
    // two.
    http->setColumnStretch(1, 3);
    http->setColumnStretch(3, 2);
    auto* ftp = new QGridLayout(Group("FTP Proxy:", layout));
    CheckBox_UseFTPProxy = Named(new QCheckBox(Tr("Use FTP Proxy")), "CheckBox_UseFTPProxy");
    Edit_FTPProxyAddress = field("Edit_FTPProxyAddress");
    Edit_FTPProxyPort = NumberField("Edit_FTPProxyPort", page, false);
    Button_FindFTPProxy = Named(new QPushButton(Tr("Find")), "Button_FindFTPProxy");
    CheckBox_PassiveMode =
        Named(new QCheckBox(Tr("Passive mode (sometimes required behind firewalls)")), "CheckBox_PassiveMode");
    ftp->addWidget(CheckBox_UseFTPProxy, 0, 0, 1, 3);
    ftp->addWidget(Button_FindFTPProxy, 0, 3, Qt::AlignRight);
    ftp->addWidget(new QLabel(Tr("Address:")), 1, 0);
    ftp->addWidget(Edit_FTPProxyAddress, 1, 1);
    ftp->addWidget(new QLabel(Tr("Port:")), 1, 2);
    ftp->addWidget(Edit_FTPProxyPort, 1, 3);
    // Passive mode spans the whole row.
    ftp->addWidget(CheckBox_PassiveMode, 2, 0, 1, 4);
    ftp->setColumnStretch(1, 3);
    ftp->setColumnStretch(3, 2);
    layout->addStretch(1);
    QObject::connect(CheckBox_UseHTTPProxy, &QCheckBox::toggled, page, [this] { ProxyChanged(); });
    QObject::connect(CheckBox_UseFTPProxy, &QCheckBox::toggled, page, [this] { ProxyChanged(); });
    // Each Find button passes the scheme whose proxy FindProxy is to look up.
    QObject::connect(Button_FindHTTPProxy, &QPushButton::clicked, page, [this] { FindProxy(QStringLiteral("http")); });
    QObject::connect(Button_FindFTPProxy, &QPushButton::clicked, page, [this] { FindProxy(QStringLiteral("ftp")); });
    return page;
}

QWidget* TConfigurationPages::PerformancePage()
{
    QWidget* page;
    QVBoxLayout* layout = NewPage(page);
    auto* mirrors = new QVBoxLayout(Group("Mirror Search:", layout));
    CheckBox_TryLocalMirrorlist = CheckBox("CheckBox_TryLocalMirrorlist",
                                           Tr("Search for mirrors in local mirror list (recommended)"), mirrors);
    auto* numbers = new QFormLayout(Group("Downloads:", layout));
    numbers->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    const struct {
        QLineEdit** edit;
        const char *name, *caption;
    } fields[] = {
        {&labelededitMaxDownloads, "labelededitMaxDownloads", "Maximum number of simultaneous downloads:"},
        {&labelededitSplitParts, "labelededitSplitParts", "Number of parts to split each file into:"},
        {&labelededitSmallestSplitSize, "labelededitSmallestSplitSize",
         "Do not split files smaller than this size (kilobyte):"},
        {&LabeledEdit_TimeOut, "LabeledEdit_TimeOut", "Timeout (seconds):"},
        {&LabeledEdit_RetryDelay, "LabeledEdit_RetryDelay", "Retry delay (seconds):"},
        {&LabeledEdit_RetryTimes, "LabeledEdit_RetryTimes", "Retry times:"},
    };
    // Each of the six fields is required: leaving one empty puts its last value back and warns.
    // The width is that of ten zeros plus 16 pixels.
    for (const auto& entry : fields) {
        *entry.edit = NumberField(entry.name, page, true);
        (*entry.edit)->setMaximumWidth((*entry.edit)->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 16);
        numbers->addRow(Tr(entry.caption), *entry.edit);
    }
    layout->addStretch(1);
    return page;
}

QWidget* TConfigurationPages::GeneralPage()
{
    QWidget* page;
    QVBoxLayout* layout = NewPage(page);
    auto* group = new QVBoxLayout(Group("General:", layout));
    CheckBox_ShutDownComputerAfterDownloading = CheckBox("CheckBox_ShutDownComputerAfterDownloading",
                                                         Tr("Shut down computer when downloads finish"), group);
    CheckBox_AutoCloseAfterDownloads =
        CheckBox("CheckBox_AutoCloseAfterDownloads", Tr("Auto close program when downloads finish"), group);
    CheckBox_MinimizeOrClose =
        CheckBox("CheckBox_MinimizeOrClose", Tr("Minimize main window to tray when closing"), group);
    CheckBox_ShowDisabledIcon = CheckBox("CheckBox_ShowDisabledIcon",
                                         Tr("Show disabled icon in tray when not using browser integration"), group);
    CheckBox_StartMinimized = CheckBox("CheckBox_StartMinimized", Tr("Start program minimized"), group);
    CheckBox_CheckForUpdates = CheckBox("CheckBox_CheckForUpdates", Tr("Check for program updates on startup"), group);
    layout->addStretch(1);
    return page;
}

QWidget* TConfigurationPages::LanguagePage()
{
    QWidget* page;
    QVBoxLayout* layout = NewPage(page);
    auto* form = new QFormLayout;
    ComboBox_Languages = Named(new QComboBox, "ComboBox_Languages");
    form->addRow(Tr("Current Language:"), ComboBox_Languages);
    // activated reports only the user's choice of language.
    QObject::connect(ComboBox_Languages, &QComboBox::activated, page, [this] { LanguageChosen(); });
    // Each value is a word-wrapped label that the user can select but not edit, added as a form
    // row under its caption.
    auto value = [&](const char* name, const char* caption) {
        auto* label = Named(new QLabel, name);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(Tr(caption), label);
        return label;
    };
    Label_Language_Date = value("Label_Language_Date", "Last updated:");
    Label_Language_Author = value("Label_Language_Author", "Author:");
    Label_Language_EMail = value("Label_Language_EMail", "E-Mail:");
    // The e-mail label also follows links. setOpenExternalLinks(false) makes it emit linkActivated
    // instead of opening them itself.
    Label_Language_EMail->setTextInteractionFlags(Qt::TextBrowserInteraction);
    Label_Language_EMail->setOpenExternalLinks(false);
    Label_Language_Comment = value("Label_Language_Comment", "Comment:");
    layout->addLayout(form);
    Label_Language_Introduction = Named(new QLabel, "Label_Language_Introduction");
    Label_Language_Introduction->setWordWrap(true);
    // Twelve pixels of space separate the form from the introduction.
    layout->addSpacing(12);
    layout->addWidget(Label_Language_Introduction);
    Label_Language_WebSite = Named(new QLabel, "Label_Language_WebSite");
    // The web site label's links are reported through linkActivated too, because links open on
    // their own only when setOpenExternalLinks is on.
    Label_Language_WebSite->setTextInteractionFlags(Qt::TextBrowserInteraction);
    layout->addWidget(Label_Language_WebSite);
    layout->addStretch(1);
    for (QLabel* link : {Label_Language_EMail, Label_Language_WebSite}) {
        // Both labels hand the link's address to Callbrowser.
        QObject::connect(link, &QLabel::linkActivated, page, [](const QString& address) {
            Guarded("procedure TForm_Configuration.Label_Language_WebSiteClick(Sender: TObject)", [&] { Callbrowser(address); });
        });
    }
    return page;
}
