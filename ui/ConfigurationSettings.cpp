// The options dialog's pages against the settings: load, check, save, and the rules
// and buttons that change what the pages show.
#include "ui/ConfigurationPages.h"

#include "coordination/Prompter.h"
#include "platform/base/Guard.h"
#include "platform/process/Launch.h"
#include "records/QtDateTime.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "ui/ColorBox.h"
#include "ui/translation/Translator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <climits>

namespace {
// The first entry of the language list, always at index 0; LanguageChosen treats position 0 (or
// none) as this built-in language. It is also what CurrentLanguage stores when it is chosen.
const QString English = QStringLiteral("English <default>");
// A date part or divider chosen empty: "none" adds nothing to a date folder's name and,
// unlike an empty text, reads back as itself.
const QString NoPart = QStringLiteral("none");
// Combo index and list index agree: index 0 is the empty choice, saved as NoPart. Any stored text
// not in the list, "none" included, loads back as index 0.
const QStringList DateParts{QString(), QStringLiteral("Year"), QStringLiteral("Month"), QStringLiteral("Day")};
// Indexed like the divider combos: 0 is the empty divider, which Save writes as NoPart and Load
// maps back to 0.
const QStringList Dividers{QString(), QStringLiteral("-"), QStringLiteral("_")};
// Speeds by connection-type position: type 0 gets 14400 and type 9 gets 1500000. Any index from 10
// on has no entry here and is treated as "Other", whose speed is typed by hand.
constexpr int FixedSpeeds[] = {14400, 28800, 33600, 56600, 64000, 128000, 256000, 300000, 512000, 1500000};
// Start and end combos hold one item per step. Load clamps stored indexes into 0..47, and Save
// turns an index into a fraction of a day by dividing by this count.
constexpr int TimeSteps = 48; // every 30 minutes of a day

using Setting::TColorRole;

// A number field's allowed values; the caption names it in the message.
struct TNumberField {
    // Checked as a whole number with both bounds inclusive. The qint64 bounds let INT_MAX-sized
    // limits be compared without overflow.
    QLineEdit* Edit;
    const char* Caption;
    qint64 Lowest, Highest;
};

// Makes a field editable with the window's background, or read-only with the menu's
// (the desktop's base and window colours).
void SetEditable(QLineEdit* edit, bool editable)
{
    // Read-only stops typing but keeps the text selectable. The palette below only changes how the
    // field looks.
    edit->setReadOnly(!editable);
    // The colours start from the parent's palette, so a field switched back to editable loses any
    // earlier grey. A field without a parent falls back to the default palette.
    QPalette colors = edit->parentWidget() ? edit->parentWidget()->palette() : QPalette();
    if (!editable)
        colors.setColor(QPalette::Base, colors.color(QPalette::Window));
    edit->setPalette(colors);
}

// Yields 0 for empty or non-numeric text, so Save relies on Check having refused such fields
// first.
int Number(const QLineEdit* edit)
{
    return edit->text().toInt();
}

// Picks one protocol's proxy from a list such as "http=a:80;ftp=b:21". For "ftp" that gives
// "b:21". A text with no '=' is one proxy for every protocol and comes back whole.
QString ProxyFor(const QString& protocol, const QString& settings)
{
    const QString key = protocol + QLatin1Char('=');
    // The search runs in lower case so "HTTP=" matches too, but the slice is cut from the original
    // text and keeps its case.
    const qsizetype at = settings.toLower().indexOf(key);
    if (at >= 0) {
        const qsizetype from = at + key.size();
        const qsizetype end = settings.indexOf(QLatin1Char(';'), from);
        // With no ';' after the entry, the rest of the text is taken: "http=a:80" gives "a:80".
        return settings.mid(from, end < 0 ? -1 : end - from);
    }
    // A list that names other protocols but not this one yields an empty text, which FindProxy
    // reports as not detected.
    return settings.contains(QLatin1Char('=')) ? QString() : settings;
}
}

// Each checkbox or radio button paired with its boolean setting. Load and Save both walk this one
// list, so a pair added here is both loaded and stored.
std::vector<std::pair<QAbstractButton*, const BoolSetting*>> TConfigurationPages::Flags() const
{
    std::vector<std::pair<QAbstractButton*, const BoolSetting*>> flags{
        {CheckBox_LaunchOnStartup, &Setting::LaunchOnStartup},
        {CheckBox_EnableBrowserIntegration, &Setting::EnableBrowserIntegration},
        {CheckBox_IntegrateWithChromium, &Setting::IntegrateWithChromium},
        {CheckBox_IntegrateWithFirefox, &Setting::IntegrateWithFirefox},
        {CheckBox_IntegrateWithInternetExplorer, &Setting::IntegrateWithInternetExplorer},
        {CheckBox_IntegrateWithNetscape, &Setting::IntegrateWithNetscape},
        {CheckBox_IntegrateWithOpera, &Setting::IntegrateWithOpera},
        {CheckBox_StartMinimized, &Setting::StartMinimized},
        {CheckBox_DrawProgressBars, &Setting::DrawProgressBars},
        {CheckBox_CheckForUpdates, &Setting::CheckForUpdates},
        {CheckBox_GridLines, &Setting::GridLines},
        {CheckBox_ShowDisabledIcon, &Setting::ShowDisabledIcon},
        {CheckBox_DateFolders, &Setting::DateFolders},
        {RadioButton_AlwaysConnect, &Setting::AlwaysConnect},
        {RadioButton_ConnectUsingDialUp, &Setting::ConnectUsingDialUp},
        {CheckBox_AlwaysDownloadWhenConnected, &Setting::AlwaysDownloadWhenConnected},
        {CheckBox_DisconnectAfterDownload, &Setting::DisconnectAfterDownload},
        {CheckBox_TryLocalMirrorlist, &Setting::TryLocalMirrorlist},
        {CheckBox_ShowCompletedDialog, &Setting::ShowCompletedDialog},
        {CheckBox_ShowSaveDialog, &Setting::ShowSaveDialog},
        {CheckBox_ShowDownloadWindow, &Setting::ShowDownloadWindow},
        {CheckBox_ShowSystemTrayIcons, &Setting::ShowSystemTrayIcons},
        {CheckBox_UseHTTPProxy, &Setting::UseHTTPProxy},
        {CheckBox_UseFTPProxy, &Setting::UseFTPProxy},
        {CheckBox_PassiveMode, &Setting::PassiveMode},
        {CheckBox_AutoCloseAfterDownloads, &Setting::AutoCloseAfterDownloads},
        {CheckBox_RemoveSuccessfulDownloadFromList, &Setting::RemoveSuccessfulDownloadFromList},
        {CheckBox_ShutDownComputerAfterDownloading, &Setting::ShutDownComputerAfterDownloading},
        {CheckBox_RemoveUnexistingFilesFromList, &Setting::RemoveUnexistingFilesFromList},
        {CheckBox_VirusChecking, &Setting::VirusChecking},
        {RadioButton_Recurrence_NoEnd, &Setting::ScheduledRecurrence_NoEnd},
        {RadioButton_Recurrence_EndBy, &Setting::ScheduledRecurrence_EndBy},
        {CheckBox_MinimizeOrClose, &Setting::MinimizeToTray},
        {CheckBox_EnableScheduleStart, &Setting::UseSchedule},
    };
    // The boxes run Monday first while the setting is numbered from 1, so box 0 is
    // ScheduledWeekly(1).
    for (int day = 0; day < 7; ++day)
        flags.emplace_back(CheckBox_Weekly[day], &Setting::ScheduledWeekly(day + 1));
    return flags;
}

// Fields stored as typed text. The proxy ports are text settings, so their range is enforced only
// by Check.
std::vector<std::pair<QLineEdit*, const StringSetting*>> TConfigurationPages::Texts() const
{
    return {
        {Edit_DefaultDownloadDirectory, &Setting::DefaultDownloadDirectory},
        {Edit_HTTPProxyAddress, &Setting::HTTPProxyAddress},
        {Edit_HTTPProxyPort, &Setting::HTTPProxyPort},
        {Edit_HTTPProxyUser, &Setting::HTTPProxyUser},
        {Edit_HTTPProxyPass, &Setting::HTTPProxyPass},
        {Edit_FTPProxyAddress, &Setting::FTPProxyAddress},
        {Edit_FTPProxyPort, &Setting::FTPProxyPort},
        {Edit_AntivirusExecutablePath, &Setting::AntivirusExecutablePath},
        {Edit_AntivirusExecutableParameters, &Setting::AntivirusExecutableParameters},
    };
}

// Integer settings shown unscaled. The timeout is kept out of this list because it is stored in
// milliseconds but shown in seconds.
std::vector<std::pair<QLineEdit*, const IntegerSetting*>> TConfigurationPages::Numbers() const
{
    return {
        {labelededitMaxDownloads, &Setting::MaxSimultaneousDownloads},
        {labelededitSplitParts, &Setting::SplitParts},
        {labelededitSmallestSplitSize, &Setting::SmallestSplitSize},
        {LabeledEdit_RetryDelay, &Setting::RetryDelay},
        {LabeledEdit_RetryTimes, &Setting::RetryTimes},
    };
}

void TConfigurationPages::Load()
{
    Guarded("procedure TForm_Configuration.LoadSettings", [&] {
        // Radio buttons are set one by one, so two stored "on" values for one group leave the
        // later one checked.
        for (const auto& [button, setting] : Flags())
            button->setChecked(Read(*setting));
        // Unlike the program's start, the dialog takes a missing value as "off".
        CheckBox_MonitorCliboard->setChecked(ReadBool(QStringLiteral("Options"), QString::fromLatin1(Setting::MonitorClipboard.Name), false));
        for (const auto& [edit, setting] : Texts())
            edit->setText(Read(*setting));
        for (const auto& [edit, setting] : Numbers())
            edit->setText(QString::number(Read(*setting)));
        // Milliseconds shown as whole seconds: 30000 shows "30", and 1500 shows "1" because the
        // remainder is dropped.
        LabeledEdit_TimeOut->setText(QString::number(Read(Setting::TimeOutTime) / 1000));
        Edit_PartialDownloadsDirectory->setText(Read(Setting::PartialDownloadsDirectory));
        // Lowercased on display as well as on save, so the text shown matches what Save will
        // store.
        Memo_Extensions->setPlainText(Read(Setting::Extensions).toLower());

        const StringSetting* dates[3] = {&Setting::Date1, &Setting::Date2, &Setting::Date3};
        QComboBox* dateBoxes[3] = {ComboBox_Date1, ComboBox_Date2, ComboBox_Date3};
        for (int i = 0; i < 3; ++i)
            dateBoxes[i]->setCurrentIndex(std::max(0, int(DateParts.indexOf(Read(*dates[i])))));
        ComboBox_DateDivider1->setCurrentIndex(std::max(0, int(Dividers.indexOf(Read(Setting::DateDivider1)))));
        ComboBox_DateDivider2->setCurrentIndex(std::max(0, int(Dividers.indexOf(Read(Setting::DateDivider2)))));

        const int theme = Read(Setting::ColorTheme);
        // A theme number outside the known count falls back to theme 0.
        ComboBox_Theme->setCurrentIndex(theme >= 0 && theme < Setting::ColorThemeCount ? theme : 0);

        const qsizetype type = ConnectionTypes().indexOf(Read(Setting::ConnectionType));
        // A stored type not in the list (indexOf -1) or at position 10 or above selects index 10,
        // the "Other" entry.
        ComboBox_ConnectionType->setCurrentIndex(type >= 0 && type < 10 ? int(type) : 10);
        const QString entry = Read(Setting::ModemConnectionEntry);
        // An empty stored entry is not searched for, so the list keeps whatever row it had.
        const QList<QListWidgetItem*> chosen = entry.isEmpty() ? QList<QListWidgetItem*>()
                                                               : ListBox_Connections->findItems(entry, Qt::MatchExactly);
        if (!chosen.isEmpty())
            ListBox_Connections->setCurrentItem(chosen.first());

        ComboBox_StartTime->setCurrentIndex(std::clamp(int(Read(Setting::ScheduledStartTime)), 0, TimeSteps - 1));
        ComboBox_EndTime->setCurrentIndex(std::clamp(int(Read(Setting::ScheduledEndTime)), 0, TimeSteps - 1));
        DateTimePicker_Recurrence_StartDate->setDate(ToQDate(Read(Setting::ScheduledRecurrence_StartTime)));
        DateTimePicker_Recurrence_EndDate->setDate(ToQDate(Read(Setting::ScheduledRecurrence_EndTime)));

        // The enabling rules run only after every value is in place, because each reads checkbox
        // and combo states set above. ConnectionTypeChanged also fills the speed field, which no
        // list above covers.
        BrowserIntegrationChanged();
        ThemeChanged();
        ConnectionTypeChanged();
        ConnectionChanged();
        ScheduleChanged();
        ProxyChanged();
        VirusCheckingChanged();
        // Last, because LoadLanguages ends in LanguageChosen, which writes CurrentLanguage and
        // TranslationFile. Load therefore does store those two settings.
        LoadLanguages();
    });
}

// The limits Check applies, in the order the fields are tested; the first one failing is reported.
static std::vector<TNumberField> NumberFields(const TConfigurationPages& p)
{
    constexpr qint64 Most = INT_MAX;
    std::vector<TNumberField> fields{
        {p.labelededitMaxDownloads, "Maximum number of simultaneous downloads:", 1, Most},
        {p.labelededitSplitParts, "Number of parts to split each file into:", 1, 20},
        {p.labelededitSmallestSplitSize, "Do not split files smaller than this size (kilobyte):", 0, Most / 1024},
        {p.LabeledEdit_TimeOut, "Timeout (seconds):", 1, Most / 1000},
        {p.LabeledEdit_RetryDelay, "Retry delay (seconds):", 0, Most / 1000},
        {p.LabeledEdit_RetryTimes, "Retry times:", 0, Most},
    };
    // The speed field is checked only while it is editable, that is, with "Other" chosen. A fixed
    // speed is always valid.
    if (!p.Edit_bps->isReadOnly())
        fields.push_back({p.Edit_bps, "bps", 0, Most});
    return fields;
}

TConfigurationPages::TProblem TConfigurationPages::Check() const
{
    TProblem problem;
    Guarded("function TForm_Configuration.CheckSettings: TProblem", [&] {
        for (const TNumberField& field : NumberFields(*this)) {
            bool number = false;
            // With the ok flag, an empty field or one like "12a" counts as no number and fails
            // even if its prefix would fit.
            const qint64 value = field.Edit->text().toLongLong(&number);
            if (number && value >= field.Lowest && value <= field.Highest)
                continue;
            // The caption is translated and its trailing colon dropped. A split-parts value of 25
            // gives the caption, a line break, then "from 1 to 20".
            QString caption = Translate(QString::fromUtf8(field.Caption));
            if (caption.endsWith(QLatin1Char(':')))
                caption.chop(1);
            problem = {field.Edit, caption + QStringLiteral("\n")
                                       + Translate(QStringLiteral("Please enter a whole number from %1 to %2."))
                                             .arg(field.Lowest)
                                             .arg(field.Highest)};
            return;
        }
        // Ports are tested only after every number field has passed. They are whole numbers from 1
        // to 65535, or empty.
        for (QLineEdit* port : {Edit_HTTPProxyPort, Edit_FTPProxyPort}) {
            bool number = false;
            const int value = port->text().toInt(&number);
            // An empty port is accepted and stored as empty text.
            if (port->text().isEmpty() || (number && value >= 1 && value <= 65535))
                continue;
            problem = {port, Translate(QStringLiteral("Port:")) + QStringLiteral("\n")
                                 + Translate(QStringLiteral("Please enter a whole number from %1 to %2.")).arg(1).arg(65535)};
            return;
        }
    });
    return problem;
}

void TConfigurationPages::Save(const std::function<void(const QString&)>& setDialUpEntry) const
{
    // Nothing is validated here; unparsable numbers would be written as 0.
    Guarded("procedure TForm_Configuration.SpeedButton_OKClick(Sender: TObject)", [&] {
        for (const auto& [button, setting] : Flags())
            Write(*setting, button->isChecked());
        // Written outside Flags because Load reads it with its own default of off.
        Write(Setting::MonitorClipboard, CheckBox_MonitorCliboard->isChecked());
        for (const auto& [edit, setting] : Texts())
            Write(*setting, edit->text());
        for (const auto& [edit, setting] : Numbers())
            Write(*setting, Number(edit));
        // Seconds back to milliseconds: "30" is stored as 30000.
        Write(Setting::TimeOutTime, Number(LabeledEdit_TimeOut) * 1000);
        Write(Setting::Extensions,
              Memo_Extensions->toPlainText().simplified().toLower());

        const StringSetting* dates[3] = {&Setting::Date1, &Setting::Date2, &Setting::Date3};
        const QComboBox* dateBoxes[3] = {ComboBox_Date1, ComboBox_Date2, ComboBox_Date3};
        for (int i = 0; i < 3; ++i)
            Write(*dates[i], dateBoxes[i]->currentIndex() > 0 ? DateParts[dateBoxes[i]->currentIndex()] : NoPart);
        Write(Setting::DateDivider1, ComboBox_DateDivider1->currentText().isEmpty() ? NoPart : ComboBox_DateDivider1->currentText());
        Write(Setting::DateDivider2, ComboBox_DateDivider2->currentText().isEmpty() ? NoPart : ComboBox_DateDivider2->currentText());

        const int theme = ComboBox_Theme->currentIndex();
        // Only the colours of the chosen theme are written; the other themes keep their stored
        // colours.
        Write(Setting::ColorTheme, theme);
        for (int role = Setting::crBackground; role <= Setting::crOther; ++role)
            Write(Setting::ThemeColor(theme, TColorRole(role)), int32_t(ColorBox(role)->Value()));

        const int type = ComboBox_ConnectionType->currentIndex();
        // An index with no list entry stores "Other".
        Write(Setting::ConnectionType, ConnectionTypes().value(type, QStringLiteral("Other")));
        Write(Setting::ConnectionSpeed, Number(Edit_bps));
        QString entry;
        // With nothing selected the first entry is stored; an empty list stores an empty entry.
        if (ListBox_Connections->count() > 0)
            entry = ListBox_Connections->currentItem() ? ListBox_Connections->currentItem()->text()
                                                       : ListBox_Connections->item(0)->text();
        Write(Setting::ModemConnectionEntry, entry);
        // The callback is optional; without it only the setting changes.
        if (setDialUpEntry)
            setDialUpEntry(entry);

        const int start = ComboBox_StartTime->currentIndex(), end = ComboBox_EndTime->currentIndex();
        Write(Setting::ScheduledStartTime, start);
        Write(Setting::ScheduledEndTime, end);
        // The fraction of a day the index stands for: index 18 gives 18/48 = 0.375, which is 9:00
        // at 30-minute steps.
        Write(Setting::StartTime, TDateTime(start) / TimeSteps);
        Write(Setting::EndTime, TDateTime(end) / TimeSteps);
        Write(Setting::ScheduledRecurrence_StartTime, FromQDate(DateTimePicker_Recurrence_StartDate->date()));
        Write(Setting::ScheduledRecurrence_EndTime, FromQDate(DateTimePicker_Recurrence_EndDate->date()));
    });
}

QString TConfigurationPages::PartialDownloadsFolder() const
{
    // Surrounding spaces are dropped here; Save does not store this folder.
    return Edit_PartialDownloadsDirectory->text().trimmed();
}

void TConfigurationPages::SetPartialDownloadsFolder(const QString& folder)
{
    Edit_PartialDownloadsDirectory->setText(folder);
}

void TConfigurationPages::BrowserIntegrationChanged()
{
    // The browser boxes keep their checked state while disabled, and Save still stores it.
    const bool on = CheckBox_EnableBrowserIntegration->isChecked();
    for (QCheckBox* box : {CheckBox_IntegrateWithChromium, CheckBox_IntegrateWithFirefox,
                           CheckBox_IntegrateWithInternetExplorer, CheckBox_IntegrateWithNetscape,
                           CheckBox_IntegrateWithOpera})
        box->setEnabled(on);
}

TColorBox* TConfigurationPages::ColorBox(int role) const
{
    TColorBox* const boxes[] = {ColorBox_Background, ColorBox_Downloading, ColorBox_Paused,
                                ColorBox_Done,       ColorBox_Error,       ColorBox_Other};
    // The role is used directly as the array index, clamped into 0..5 so an out-of-range role
    // gives the first or last box.
    return boxes[std::clamp(role, 0, 5)];
}

void TConfigurationPages::ThemeChanged()
{
    // Shows the chosen theme's stored colours. It does not store the colours of the theme left, so
    // edits made before switching are lost.
    Guarded("procedure TForm_Configuration.ComboBox_ThemeChange(Sender: TObject)", [&] {
        const int theme = ComboBox_Theme->currentIndex();
        bool changed = false;
        for (int role = Setting::crBackground; role <= Setting::crOther; ++role) {
            const IntegerSetting& color = Setting::ThemeColor(theme, TColorRole(role));
            const int32_t stored = Read(color);
            ColorBox(role)->SetValue(uint32_t(stored));
            // Reset is worth offering only if some stored colour differs from its default.
            changed = changed || stored != color.Default();
        }
        // Theme index 2 never enables Reset, whatever its colours.
        Button_Reset->setEnabled(theme != 2 && changed);
    });
}

void TConfigurationPages::ColorChanged()
{
    // Any colour edit enables Reset, even one that sets the default back.
    Button_Reset->setEnabled(ComboBox_Theme->currentIndex() != 2);
}

void TConfigurationPages::ResetColors()
{
    const int theme = ComboBox_Theme->currentIndex();
    for (int role = Setting::crBackground; role <= Setting::crOther; ++role)
        ColorBox(role)->SetValue(uint32_t(Setting::ThemeColor(theme, TColorRole(role)).Default()));
    Button_Reset->setEnabled(false);
}

void TConfigurationPages::ConnectionTypeChanged()
{
    const int type = ComboBox_ConnectionType->currentIndex();
    // Index -1 (nothing chosen) and 10 or above are "Other"; every other index has a fixed speed.
    const bool other = type < 0 || type >= 10;
    SetEditable(Edit_bps, other);
    // Choosing index 3 shows 56600 read-only. Choosing "Other" shows the stored speed, not what
    // was typed before.
    Edit_bps->setText(QString::number(other ? Read(Setting::ConnectionSpeed) : FixedSpeeds[type]));
}

void TConfigurationPages::ConnectionChanged()
{
    // Only the dial-up choice enables the connection list and its two options.
    const bool dialUp = RadioButton_ConnectUsingDialUp->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{ListBox_Connections, CheckBox_AlwaysDownloadWhenConnected,
                                                            CheckBox_DisconnectAfterDownload})
        control->setEnabled(dialUp);
}

void TConfigurationPages::ScheduleChanged()
{
    // Hiding the panel keeps its values, and Save stores them anyway.
    Panel_Schedule->setVisible(CheckBox_EnableScheduleStart->isChecked());
    // The end date counts only with "end by" chosen; "no end" disables it.
    DateTimePicker_Recurrence_EndDate->setEnabled(RadioButton_Recurrence_EndBy->isChecked());
}

void TConfigurationPages::ProxyChanged()
{
    // With a proxy off, its fields turn read-only but keep their text, which Save still stores and
    // Check still tests.
    for (QLineEdit* edit : {Edit_HTTPProxyAddress, Edit_HTTPProxyPort, Edit_HTTPProxyUser, Edit_HTTPProxyPass})
        SetEditable(edit, CheckBox_UseHTTPProxy->isChecked());
    for (QLineEdit* edit : {Edit_FTPProxyAddress, Edit_FTPProxyPort})
        SetEditable(edit, CheckBox_UseFTPProxy->isChecked());
}

void TConfigurationPages::VirusCheckingChanged()
{
    SetEditable(Edit_AntivirusExecutableParameters, CheckBox_VirusChecking->isChecked());
}

void TConfigurationPages::FindProxy(const QString& protocol)
{
    Guarded("procedure TForm_Configuration.Button_FindHTTPProxyClick(Sender: TObject)", [&] {
        // Any protocol other than "http" fills the FTP fields, yet ProxyFor still looks up the
        // name as given.
        const bool http = protocol == QStringLiteral("http");
        QLineEdit* address = http ? Edit_HTTPProxyAddress : Edit_FTPProxyAddress;
        QLineEdit* port = http ? Edit_HTTPProxyPort : Edit_FTPProxyPort;
        QCheckBox* use = http ? CheckBox_UseHTTPProxy : CheckBox_UseFTPProxy;
        const QString proxy = ProxyFor(protocol, ReadProxySettings());
        // "gate:8080" splits into host "gate" and port "8080". Without a colon the whole text goes
        // to the port and the host is left empty.
        const qsizetype colon = proxy.indexOf(QLatin1Char(':'));
        const QString host = colon < 0 ? QString() : proxy.left(colon);
        const QString number = colon < 0 ? proxy : proxy.mid(colon + 1);
        // When nothing was detected the message goes into the address field itself; the port and
        // the checkbox are left alone.
        if (host.isEmpty() && number.isEmpty()) {
            address->setText(Translate(QStringLiteral("Could not detect proxy settings, please enter manually")));
            return;
        }
        address->setText(host);
        port->setText(number);
        use->setChecked(true);
        // Checking the box by code may not run the rule, so it is run here to make the filled
        // fields editable.
        ProxyChanged();
    });
}

void TConfigurationPages::ChooseFolder(QLineEdit* edit)
{
    Guarded("procedure TForm_Configuration.SpeedButton_BrowseClick(Sender: TObject)", [&] {
        // The dialog opens at the field's folder, and a cancelled choice (empty) leaves the field
        // unchanged.
        const QString folder = Prompter().ChooseFolder(Translate(QStringLiteral("Choose a folder")), edit->text());
        if (!folder.isEmpty())
            edit->setText(folder);
    });
}

void TConfigurationPages::ChooseAntivirus()
{
    Guarded("procedure TForm_Configuration.Button_ExecutablePathClick(Sender: TObject)", [&] {
        const QString program = Prompter().ChooseFile(Translate(QStringLiteral("Select program")), QStringLiteral("/usr/bin"),
                                                      Translate(QStringLiteral("All files")) + QStringLiteral(" (*)"));
        if (!program.isEmpty())
            Edit_AntivirusExecutablePath->setText(program);
        // Virus checking is switched on even when the file dialog was cancelled.
        CheckBox_VirusChecking->setChecked(true);
        VirusCheckingChanged();
    });
}

void TConfigurationPages::LoadLanguages()
{
    Guarded("procedure TForm_Configuration.LoadLanguages", [&] {
        // Blocked so that clearing and refilling the combo does not run LanguageChosen on each
        // change; it is called once at the end instead.
        QSignalBlocker quiet(ComboBox_Languages);
        ComboBox_Languages->clear();
        ComboBox_Languages->addItem(English);
        const TTranslator* translator = Translator();
        // Without a translator, or with no list from it, only the default entry remains. Languages
        // must stay aligned with the combo, entry i at position i+1.
        Languages = translator ? translator->GetLanguages().value_or(QStringList()) : QStringList();
        for (const QString& line : Languages)
            ComboBox_Languages->addItem(line.section(QLatin1Char('\t'), 0, 0));
        ComboBox_Languages->setMaxVisibleItems(15);
        const int stored = ComboBox_Languages->findText(Read(Setting::CurrentLanguage), Qt::MatchExactly);
        // A stored language not found (-1) selects the default entry at 0.
        ComboBox_Languages->setCurrentIndex(std::max(0, stored));
    });
    LanguageChosen();
}

void TConfigurationPages::LanguageChosen()
{
    Guarded("procedure TForm_Configuration.ComboBox_LanguagesSelect(Sender: TObject)", [&] {
        const QString introduction = QStringLiteral(
            "Below you can choose between the translations currently on your system. Please note that English is the "
            "only language maintained by us; all the others are maintained by users. If you don't find your language, "
            "please visit our web site:");
        const QString website = QString::fromLatin1(WebSiteAddress);
        // The address is HTML-escaped because the label renders it as a link.
        Label_Language_WebSite->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(website.toHtmlEscaped()));
        TTranslator* translator = Translator();
        const int position = ComboBox_Languages->currentIndex();
        const QString language = ComboBox_Languages->currentText();
        // Stored at once, before and without Save, so Cancel does not undo a language choice.
        Write(Setting::CurrentLanguage, language);
        // Position 0 or no selection means the default language: the details are cleared and the
        // translator is restored with an empty argument.
        if (position <= 0) {
            for (QLabel* label : {Label_Language_Date, Label_Language_EMail, Label_Language_Comment})
                label->clear();
            Label_Language_Author->setText(QStringLiteral("Corvane"));
            // Still in the language the dialog opened with: English takes over at the restart.
            Label_Language_Introduction->setText(Translate(introduction));
            if (translator)
                translator->RestoreLanguage({});
            return;
        }
        if (!translator)
            return;
        // The entry's own line, not the first that contains its name ("Deutsch" is in
        // "Deutsch (Schweiz)" too).
        const QString file = Languages.value(position - 1).section(QLatin1Char('\t'), 1);
        // The file is stored before loading, so a file that fails to load is still stored and the
        // labels keep their old texts.
        Write(Setting::TranslationFile, file);
        if (!translator->LoadLanguage(file))
            return;
        const TTranslation& loaded = *translator->Current();
        Label_Language_Date->setText(loaded.Date);
        Label_Language_Author->setText(loaded.Author);
        Label_Language_EMail->setText(QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(loaded.EMail.toHtmlEscaped()));
        Label_Language_Comment->setText(loaded.Comment);
        // Translated after the load, unlike the default-language branch above.
        Label_Language_Introduction->setText(Translate(introduction));
    });
}
