// The options dialog against the hive: each page's controls load and save their
// settings, the enabling rules, the colour themes, "Find", the checks before OK stores
// anything, Cancel, the languages and the partial-downloads folder.
#include "engine/Downloader.h"
#include "records/Settings.h"
#include "records/QtDateTime.h"
#include "records/StatusTexts.h"
#include "tests/coordination/SystemHarness.h"
#include "tests/support/ScriptedPrompter.h"
#include "ui/ColorBox.h"
#include "ui/Form_Configuration.h"
#include "ui/translation/Translator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

namespace {
// The section that the raw WriteBool, ReadString and similar calls address by key name, as opposed
// to the typed Setting reads.
const QString Options = QStringLiteral("Options");

// The fixture builds the download system once and opens the options dialog on demand; each Open
// replaces any earlier dialog.
class ConfigurationTest : public DownloadSystemTest {
protected:
    void SetUp() override
    {
        DownloadSystemTest::SetUp();
        Create();
    }
    void TearDown() override
    {
        // The dialog goes first, as it was made over *system; a translator that a test created is
        // destroyed so the next test starts without one.
        dialog.reset();
        DestroyTranslator();
        DownloadSystemTest::TearDown();
    }

    // The dialog as the main window shows it (page -1: the one shown last).
    TForm_Configuration& Open(int page = -1)
    {
        // Any earlier dialog is freed first, so reopening reads the stored settings afresh, as the
        // main window would.
        dialog.reset();
        TConfigurationServices services;
        // The dialog is given two dial-up entries, and the entry it picks on OK is recorded in
        // dialUpEntry, which starts as "untouched".
        services.DialUpEntries = {"isp-one", "isp-two"};
        services.SetDialUpEntry = [this](const QString& entry) { dialUpEntry = entry; };
        dialog = std::make_unique<TForm_Configuration>(*system, services);
        // Without a page the dialog opens on the page stored as shown last (Options_SelectedItem),
        // as the Cancel test checks.
        if (page >= 0)
            dialog->SelectPage(page);
        dialog->show();
        return *dialog;
    }
    template <class T>
    T* Control(const char* name) const
    {
        // Controls are found by object name, so renaming one in the dialog makes these lookups
        // fail with that name in the message.
        T* control = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QLineEdit* Edit(const char* name) const { return Control<QLineEdit>(name); }
    QAbstractButton* Button(const char* name) const { return Control<QAbstractButton>(name); }
    QComboBox* Combo(const char* name) const { return Control<QComboBox>(name); }
    // OK; true when the dialog closed with it.
    bool Ok()
    {
        dialog->OkClicked();
        // A refused OK keeps the dialog visible, so both checks must hold for true.
        return dialog->result() == QDialog::Accepted && !dialog->isVisible();
    }

    std::unique_ptr<TForm_Configuration> dialog;
    QString dialUpEntry = "untouched";
};
}

// Nothing stored: the Part's defaults, and the rules that follow from them.
TEST_F(ConfigurationTest, ShowsTheDefaultsWithNothingStored)
{
    Open();
    const struct {
        const char* edit;
        const char* text;
    } numbers[] = {{"labelededitMaxDownloads", "3"}, {"labelededitSplitParts", "4"}, {"labelededitSmallestSplitSize", "100"},
                   {"LabeledEdit_TimeOut", "30"}, {"LabeledEdit_RetryDelay", "30"}, {"LabeledEdit_RetryTimes", "10"},
                   {"Edit_bps", "56600"}};
    // The defaults shown with nothing stored; the time-out field shows seconds, not the stored
    // milliseconds.
    for (const auto& n : numbers)
        EXPECT_EQ(Edit(n.edit)->text(), n.text) << n.edit;
    EXPECT_EQ(Combo("ComboBox_ConnectionType")->currentText(), "56.6k");
    EXPECT_TRUE(Edit("Edit_bps")->isReadOnly());
    EXPECT_EQ(Combo("ComboBox_Theme")->currentIndex(), 0);
    EXPECT_FALSE(Button("Button_Reset")->isEnabled());
    EXPECT_FALSE(Button("CheckBox_MonitorCliboard")->isChecked()) << "off in the dialog while nothing is stored";
    EXPECT_TRUE(Button("RadioButton_AlwaysConnect")->isChecked());
    // Always connect is the default choice, so the dial-up entry list stays disabled.
    EXPECT_FALSE(Control<QListWidget>("ListBox_Connections")->isEnabled());
    // Checked with isVisibleTo the dialog, because the schedule panel's page need not be the one
    // shown; the panel stays hidden while scheduling is off.
    EXPECT_FALSE(Control<QWidget>("Panel_Schedule")->isVisibleTo(dialog.get()));
    // The proxy address stays read-only while its Use box is unticked.
    EXPECT_TRUE(Edit("Edit_HTTPProxyAddress")->isReadOnly());
    EXPECT_EQ(Edit("Edit_PartialDownloadsDirectory")->text(), Read(Setting::PartialDownloadsDirectory));

    // The page list: eleven pages in order; choosing one shows it under its headline.
    auto* list = Control<QListWidget>("TreeView1");
    ASSERT_EQ(list->count(), 11);
    EXPECT_EQ(list->item(0)->text(), "Integration");
    EXPECT_EQ(list->item(10)->text(), "Language");
    // Row 7 is the proxy page, the same page that Open(7) shows in the Find test.
    list->setCurrentRow(7);
    EXPECT_EQ(Control<QLabel>("Label_HeadLine")->text(), "Proxy/Firewall");
    EXPECT_TRUE(Control<QStackedWidget>("PageControl_Configuration")->currentWidget()->isAncestorOf(Edit("Edit_HTTPProxyAddress")));
}

// Every box tied to a boolean shows what is stored and stores what it shows.
TEST_F(ConfigurationTest, BoxesLoadAndSaveTheirSettings)
{
    const struct {
        const char *control, *setting;
        bool fallback;
    } boxes[] = {
        {"CheckBox_LaunchOnStartup", "LaunchOnStartup", false},
        {"CheckBox_MonitorCliboard", "MonitorClipboard", false},
        {"CheckBox_EnableBrowserIntegration", "EnableBrowserIntegration", true},
        {"CheckBox_IntegrateWithChromium", "IntegrateWithChromium", true},
        {"CheckBox_IntegrateWithFirefox", "IntegrateWithFirefox", true},
        {"CheckBox_IntegrateWithInternetExplorer", "IntegrateWithInternetExplorer", true},
        {"CheckBox_IntegrateWithNetscape", "IntegrateWithNetscape", true},
        {"CheckBox_IntegrateWithOpera", "IntegrateWithOpera", true},
        {"CheckBox_DateFolders", "DateFolders", false},
        {"CheckBox_DrawProgressBars", "DrawProgressBars", true},
        {"CheckBox_GridLines", "GridLines", false},
        {"CheckBox_RemoveSuccessfulDownloadFromList", "RemoveSuccessfulDownloadFromList", false},
        {"CheckBox_RemoveUnexistingFilesFromList", "RemoveUnexistingFilesFromList", true},
        {"CheckBox_AlwaysDownloadWhenConnected", "AlwaysDownloadWhenConnected", true},
        {"CheckBox_DisconnectAfterDownload", "DisconnectAfterDownload", false},
        {"CheckBox_ShowSaveDialog", "ShowSaveDialog", true},
        {"CheckBox_ShowDownloadWindow", "ShowDownloadWindow", true},
        {"CheckBox_ShowCompletedDialog", "ShowCompletedDialog", true},
        {"CheckBox_ShowSystemTrayIcons", "ShowSystemTrayIcons", false},
        {"CheckBox_EnableScheduleStart", "UseSchedule", false},
        {"CheckBox_Weekly_Mon", "ScheduledWeekly_Mon", false},
        {"CheckBox_Weekly_Sun", "ScheduledWeekly_Sun", false},
        {"CheckBox_VirusChecking", "VirusChecking", false},
        {"CheckBox_UseHTTPProxy", "UseHTTPProxy", false},
        {"CheckBox_UseFTPProxy", "UseFTPProxy", false},
        {"CheckBox_PassiveMode", "PassiveMode", false},
        {"CheckBox_TryLocalMirrorlist", "TryLocalMirrorlist", true},
        {"CheckBox_ShutDownComputerAfterDownloading", "ShutDownComputerAfterDownloading", false},
        {"CheckBox_AutoCloseAfterDownloads", "AutoCloseAfterDownloads", false},
        {"CheckBox_MinimizeOrClose", "MinimizeToTray", false},
        {"CheckBox_ShowDisabledIcon", "ShowDisabledIcon", true},
        {"CheckBox_StartMinimized", "StartMinimized", false},
        {"CheckBox_CheckForUpdates", "CheckForUpdates", true},
    };
    // Each box is stored as the opposite of its fallback, so a control that ignored the store and
    // showed its default would fail.
    for (const auto& b : boxes)
        WriteBool(Options, b.setting, !b.fallback);
    Open();
    for (const auto& b : boxes) {
        EXPECT_EQ(Button(b.control)->isChecked(), !b.fallback) << b.control;
        Button(b.control)->setChecked(b.fallback);
    }
    ASSERT_TRUE(Ok());
    // The fallback passed here is the stored opposite value, so a key that OK failed to write also
    // fails the check.
    for (const auto& b : boxes)
        EXPECT_EQ(ReadBool(Options, b.setting, !b.fallback), b.fallback) << b.setting;

    // The radio pairs store both of their values.
    WriteBool(Options, "ConnectUsingDialUp", true);
    WriteBool(Options, "AlwaysConnect", false);
    WriteBool(Options, "ScheduledRecurrence_EndBy", true);
    WriteBool(Options, "ScheduledRecurrence_NoEnd", false);
    Open();
    EXPECT_TRUE(Button("RadioButton_ConnectUsingDialUp")->isChecked());
    EXPECT_TRUE(Control<QListWidget>("ListBox_Connections")->isEnabled());
    EXPECT_TRUE(Control<QDateEdit>("DateTimePicker_Recurrence_EndDate")->isEnabled());
    // Choosing the other radio of each pair disables its dependent control at once, before OK.
    Button("RadioButton_AlwaysConnect")->setChecked(true);
    Button("RadioButton_Recurrence_NoEnd")->setChecked(true);
    EXPECT_FALSE(Control<QListWidget>("ListBox_Connections")->isEnabled());
    EXPECT_FALSE(Control<QDateEdit>("DateTimePicker_Recurrence_EndDate")->isEnabled());
    ASSERT_TRUE(Ok());
    EXPECT_TRUE(Read(Setting::AlwaysConnect));
    EXPECT_FALSE(Read(Setting::ConnectUsingDialUp));
    EXPECT_TRUE(Read(Setting::ScheduledRecurrence_NoEnd));
    EXPECT_FALSE(Read(Setting::ScheduledRecurrence_EndBy));
}

// Texts and numbers, with the time-out in seconds and the extensions tidied.
TEST_F(ConfigurationTest, FieldsLoadAndSaveTheirSettings)
{
    const struct {
        const char *control, *setting, *stored, *typed;
    } texts[] = {
        {"Edit_DefaultDownloadDirectory", "DefaultDownloadDirectory", "/srv/in", "/srv/other"},
        {"Edit_HTTPProxyAddress", "HTTPProxyAddress", "proxy.lan", "cache.lan"},
        {"Edit_HTTPProxyPort", "HTTPProxyPort", "3128", "8080"},
        {"Edit_HTTPProxyUser", "HTTPProxyUser", "me", "you"},
        {"Edit_HTTPProxyPass", "HTTPProxyPass", "secret", "hidden"},
        {"Edit_FTPProxyAddress", "FTPProxyAddress", "ftp.lan", "gate.lan"},
        {"Edit_FTPProxyPort", "FTPProxyPort", "21", "2121"},
        {"Edit_AntivirusExecutablePath", "AntivirusExecutablePath", "/usr/bin/clamscan", "/usr/bin/other"},
        {"Edit_AntivirusExecutableParameters", "AntivirusExecutableParameters", "--quiet", "-r"},
    };
    const struct {
        const char* control;
        const char* setting;
        int stored;
        const char* shown;
        const char* typed;
        int saved;
    } numbers[] = {
        {"labelededitMaxDownloads", "MaxSimultaneousDownloads", 5, "5", "1", 1},
        {"labelededitSplitParts", "SplitParts", 8, "8", "20", 20},
        {"labelededitSmallestSplitSize", "SmallestSplitSize", 500, "500", "0", 0},
        {"LabeledEdit_TimeOut", "TimeOutTime", 45'000, "45", "1", 1000},
        {"LabeledEdit_RetryDelay", "RetryDelay", 5, "5", "0", 0},
        {"LabeledEdit_RetryTimes", "RetryTimes", 2, "2", "99", 99},
    };
    // Each stored value differs from its default and each typed value differs from the stored one,
    // so loading and saving are checked separately.
    for (const auto& t : texts)
        WriteString(Options, t.setting, t.stored);
    for (const auto& n : numbers)
        WriteInteger(Options, n.setting, n.stored);
    // Mixed case and a double space: the memo shows the text lowercased, with its spacing kept.
    WriteString(Options, "Extensions", "ZIP  Iso");
    WriteString(Options, "ModemConnectionEntry", "isp-two");
    Open();
    for (const auto& t : texts) {
        EXPECT_EQ(Edit(t.control)->text(), t.stored) << t.control;
        Edit(t.control)->setText(t.typed);
    }
    // The time-out is stored in milliseconds and shown in seconds: 45000 shows as 45, and a typed
    // 1 saves as 1000.
    for (const auto& n : numbers) {
        EXPECT_EQ(Edit(n.control)->text(), n.shown) << n.control;
        Edit(n.control)->setText(n.typed);
    }
    auto* memo = Control<QPlainTextEdit>("Memo_Extensions");
    EXPECT_EQ(memo->toPlainText(), "zip  iso");
    // On save the text is split on any whitespace, blank lines included, lowercased and joined
    // with single spaces, giving "exe 7z tar.gz".
    memo->setPlainText("  EXE \n\n 7z   tar.GZ ");
    auto* entries = Control<QListWidget>("ListBox_Connections");
    ASSERT_NE(entries->currentItem(), nullptr);
    // The stored isp-two is preselected; choosing row 0 makes OK store isp-one and hand it to
    // SetDialUpEntry.
    EXPECT_EQ(entries->currentItem()->text(), "isp-two");
    entries->setCurrentRow(0);
    ASSERT_TRUE(Ok());
    for (const auto& t : texts)
        EXPECT_EQ(ReadString(Options, t.setting, ""), t.typed) << t.setting;
    for (const auto& n : numbers)
        EXPECT_EQ(ReadInteger(Options, n.setting, -1), n.saved) << n.setting;
    EXPECT_EQ(Read(Setting::Extensions), "exe 7z tar.gz");
    EXPECT_EQ(Read(Setting::ModemConnectionEntry), "isp-one");
    EXPECT_EQ(dialUpEntry, "isp-one");

    // The defaults button rewrites the memo at once, without OK.
    Button("Button_DefaultExtensions")->click();
    EXPECT_EQ(memo->toPlainText(), Setting::Extensions.Default());
}

// The date folder's parts and dividers: an empty choice is stored as "none" and comes
// back empty; "none" and unknown texts show the empty entry.
TEST_F(ConfigurationTest, DatePartsAndDividersRoundTripNone)
{
    WriteString(Options, "DateDivider1", "none");
    WriteString(Options, "Date3", "Month");
    WriteString(Options, "Date2", "Fortnight");
    Open(1);
    EXPECT_EQ(Combo("ComboBox_DateDivider1")->currentIndex(), 0);
    // DateDivider2 has no stored value, so it shows its default "-".
    EXPECT_EQ(Combo("ComboBox_DateDivider2")->currentText(), "-");
    EXPECT_EQ(Combo("ComboBox_Date1")->currentText(), "Month");
    EXPECT_EQ(Combo("ComboBox_Date2")->currentIndex(), 0);
    EXPECT_EQ(Combo("ComboBox_Date3")->currentText(), "Month");
    // Part index 1 is Year and divider index 2 is "_", as the reads below show.
    Combo("ComboBox_Date1")->setCurrentIndex(1);
    Combo("ComboBox_DateDivider2")->setCurrentIndex(2);
    ASSERT_TRUE(Ok());
    EXPECT_EQ(Read(Setting::Date1), "Year");
    // Date2 was shown empty and left that way, so the unknown Fortnight is replaced by none on
    // save.
    EXPECT_EQ(Read(Setting::Date2), "none");
    EXPECT_EQ(Read(Setting::Date3), "Month");
    EXPECT_EQ(Read(Setting::DateDivider1), "none");
    EXPECT_EQ(Read(Setting::DateDivider2), "_");
    Open(1);
    EXPECT_EQ(Combo("ComboBox_Date2")->currentIndex(), 0) << "the empty choice survives reopening";
    EXPECT_EQ(Combo("ComboBox_DateDivider1")->currentIndex(), 0);
}

// "Other" makes the speed editable with the stored speed; a fixed type shows its speed
// read-only.
TEST_F(ConfigurationTest, ConnectionTypeDecidesTheSpeedField)
{
    WriteInteger(Options, "ConnectionSpeed", 777);
    Open(3);
    QComboBox* type = Combo("ComboBox_ConnectionType");
    QLineEdit* bps = Edit("Edit_bps");
    // setCurrentIndex does not emit activated, the signal for a user's choice that the dialog
    // reacts to, so the test emits it by hand; index 10 is Other.
    type->setCurrentIndex(10);
    emit type->activated(10);
    EXPECT_FALSE(bps->isReadOnly());
    EXPECT_EQ(bps->text(), "777");
    type->setCurrentIndex(9);
    emit type->activated(9);
    EXPECT_TRUE(bps->isReadOnly());
    // Index 9 is a fixed type whose speed is 1500000; choosing Other again makes the field
    // editable.
    EXPECT_EQ(bps->text(), "1500000");
    type->setCurrentIndex(10);
    emit type->activated(10);
    bps->setText("123456");
    ASSERT_TRUE(Ok());
    EXPECT_EQ(Read(Setting::ConnectionType), "Other");
    EXPECT_EQ(Read(Setting::ConnectionSpeed), 123456);
    // An unknown stored type falls back to Other.
    WriteString(Options, "ConnectionType", "Carrier pigeon");
    Open(3);
    EXPECT_EQ(Combo("ComboBox_ConnectionType")->currentIndex(), 10);
}

// Themes load their stored colours; Reset is there for a built-in theme whose colours
// differ from its defaults, and nothing is stored before OK.
TEST_F(ConfigurationTest, ThemeColoursAndReset)
{
    // Only the Standard theme's error colour is stored; it differs from that theme's default,
    // which enables Reset.
    WriteInteger(Options, "Standard_Color_Error", 0x00123456);
    Open(2);
    auto* error = Control<TColorBox>("ColorBox_Error");
    auto* background = Control<TColorBox>("ColorBox_Background");
    QPushButton* reset = Control<QPushButton>("Button_Reset");
    EXPECT_EQ(error->Value(), 0x00123456u);
    // Colours with no stored value show the theme's defaults.
    EXPECT_EQ(background->Value(), 0x80000005u);
    EXPECT_TRUE(reset->isEnabled());
    reset->click();
    // Reset puts the theme's default back in the dialog only and disables itself.
    EXPECT_EQ(error->Value(), 0x000000FFu);
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_EQ(Read(Setting::Standard_Color_Error), 0x00123456) << "nothing stored before OK";

    QComboBox* theme = Combo("ComboBox_Theme");
    // Theme 1 is another built-in theme with its own defaults; picking a named colour that differs
    // from them enables Reset.
    theme->setCurrentIndex(1);
    emit theme->activated(1);
    EXPECT_EQ(background->Value(), 0x00F0FBFFu);
    EXPECT_FALSE(reset->isEnabled());
    error->setCurrentIndex(error->findText("Lime"));
    emit error->activated(error->currentIndex());
    EXPECT_EQ(error->Value(), 0x0000FF00u);
    EXPECT_TRUE(reset->isEnabled());
    // Theme 2 is the custom theme, whose colours are stored under the Custom_ keys, so the
    // Standard error colour stays as stored.
    theme->setCurrentIndex(2);
    emit theme->activated(2);
    EXPECT_FALSE(reset->isEnabled());
    error->setCurrentIndex(error->findText("Navy"));
    emit error->activated(error->currentIndex());
    EXPECT_FALSE(reset->isEnabled()) << "the custom theme has nothing to reset to";
    ASSERT_TRUE(Ok());
    EXPECT_EQ(Read(Setting::ColorTheme), 2);
    // Navy comes back as 0x00800000, so colours are stored with blue in the high byte.
    EXPECT_EQ(Read(Setting::Custom_Color_Error), 0x00800000);
    EXPECT_EQ(Read(Setting::Standard_Color_Error), 0x00123456);
}

// "Find" takes the desktop's proxy for its protocol from http_proxy and ftp_proxy.
TEST_F(ConfigurationTest, FindTakesTheProxyFromTheEnvironment)
{
    const struct {
        const char *http, *ftp, *button, *address, *port, *addressText, *portText;
    } cases[] = {
        {"a:8080", "f:21", "Button_FindHTTPProxy", "Edit_HTTPProxyAddress", "Edit_HTTPProxyPort", "a", "8080"},
        {"a:8080", "f:21", "Button_FindFTPProxy", "Edit_FTPProxyAddress", "Edit_FTPProxyPort", "f", "21"},
        {"c:3128", "c:3128", "Button_FindHTTPProxy", "Edit_HTTPProxyAddress", "Edit_HTTPProxyPort", "c", "3128"},
        {"", "f:21", "Button_FindHTTPProxy", "Edit_HTTPProxyAddress", "Edit_HTTPProxyPort",
         "Could not detect proxy settings, please enter manually", ""},
    };
    WriteBool(Options, "UseHTTPProxy", false); // else a new user inherits the environment's choice
    WriteBool(Options, "UseFTPProxy", false);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.http);
        // Both variables are set before each Open; the last case sets http_proxy empty, which Find
        // treats as nothing found.
        qputenv("http_proxy", c.http);
        qputenv("ftp_proxy", c.ftp);
        Open(7);
        Button(c.button)->click();
        EXPECT_EQ(Edit(c.address)->text(), c.addressText);
        EXPECT_EQ(Edit(c.port)->text(), c.portText);
        // A non-empty expected port means a proxy is found, which ticks the Use box and makes the
        // address editable; otherwise the message lands in the address field.
        const bool found = *c.portText != '\0';
        const char* use = QByteArray(c.button).contains("HTTP") ? "CheckBox_UseHTTPProxy" : "CheckBox_UseFTPProxy";
        EXPECT_EQ(Button(use)->isChecked(), found);
        EXPECT_EQ(Edit(c.address)->isReadOnly(), !found);
        // Closed without OK, so the found proxy is not kept for the next case.
        dialog->reject();
    }
    // The environment is shared by the whole process, so the variables are removed for later
    // tests.
    qunsetenv("http_proxy");
    qunsetenv("ftp_proxy");
}

// OK checks every field before it stores any: a bad one is named, shown and focused,
// and nothing at all is stored.
TEST_F(ConfigurationTest, OkStoresNothingWhileAFieldIsBad)
{
    const struct {
        const char *field, *text, *message;
    } bad[] = {
        {"labelededitSplitParts", "0", "from 1 to 20"},
        {"labelededitSplitParts", "21", "from 1 to 20"},
        {"labelededitMaxDownloads", "0", "simultaneous downloads"},
        {"LabeledEdit_TimeOut", "0", "Timeout"},
        {"LabeledEdit_TimeOut", "2147484", "Timeout"},
        {"LabeledEdit_RetryTimes", "", "Retry times"},
        {"labelededitSmallestSplitSize", "99999999999", "kilobyte"},
        {"Edit_HTTPProxyPort", "70000", "from 1 to 65535"},
    };
    // Each bad value is one step past a limit: 2147484 seconds is 2147484000 milliseconds, beyond
    // the largest 32-bit int 2147483647; 70000 is beyond port 65535; an empty retry count is no
    // number.
    for (const auto& b : bad) {
        SCOPED_TRACE(std::string(b.field) + " = " + b.text);
        Open(0);
        // A valid change made beside the bad one; GridLines still false afterwards shows OK stored
        // nothing.
        Button("CheckBox_GridLines")->setChecked(true);
        Edit(b.field)->setText(b.text);
        TScriptedPrompter prompter;
        prompter.ExpectAnswer(b.message, TPromptAnswer::Ok);
        EXPECT_FALSE(Ok());
        EXPECT_TRUE(prompter.AllAnswered());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(Read(Setting::GridLines));
        // The dialog has switched to the page holding the bad field.
        EXPECT_TRUE(Control<QStackedWidget>("PageControl_Configuration")->currentWidget()->isAncestorOf(Edit(b.field)));
        dialog->reject();
    }
}

// A number field takes digits only; left empty it says so and gets its value back.
TEST_F(ConfigurationTest, NumberFieldsTakeDigitsOnly)
{
    Open(8);
    QLineEdit* parts = Edit("labelededitSplitParts");
    parts->clear();
    // Typed key by key so the field's digit filter sees each character.
    QTest::keyClicks(parts, "1x2");
    EXPECT_EQ(parts->text(), "12");
    // The field takes its value on focus in (12 here), and if it is left empty it prompts on focus
    // out and restores that value.
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(parts, &in);
    parts->clear();
    TScriptedPrompter prompter;
    prompter.ExpectAnswer("You have to enter a number.", TPromptAnswer::Ok);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(parts, &out);
    EXPECT_TRUE(prompter.AllAnswered());
    EXPECT_EQ(parts->text(), "12");

    // A proxy's port may stay empty (no proxy), with digits only all the same.
    Button("CheckBox_UseHTTPProxy")->setChecked(true);
    QLineEdit* port = Edit("Edit_HTTPProxyPort");
    QTest::keyClicks(port, "p8");
    EXPECT_EQ(port->text(), "8");
    port->clear();
    QApplication::sendEvent(port, &in);
    QApplication::sendEvent(port, &out);
    // An empty port passes focus out without a prompt and stays empty.
    EXPECT_EQ(port->text(), "");
}

// Cancel stores nothing but the dialog's size, its list's width and the page shown.
TEST_F(ConfigurationTest, CancelKeepsOnlyTheDialogsOwnState)
{
    Open();
    // Changes to settings that Cancel must drop, beside the dialog state that it keeps.
    Button("CheckBox_GridLines")->setChecked(true);
    Edit("labelededitSplitParts")->setText("9");
    Control<QListWidget>("TreeView1")->setCurrentRow(4);
    dialog->resize(720, 560);
    dialog->reject();
    EXPECT_FALSE(Read(Setting::GridLines));
    // 4 is the split-parts default, so the typed 9 was dropped.
    EXPECT_EQ(Read(Setting::SplitParts), 4);
    EXPECT_EQ(Read(Setting::Options_SelectedItem), 4);
    EXPECT_EQ(Read(Setting::ConfigurationFormWidth), 720);
    EXPECT_EQ(Read(Setting::ConfigurationFormHeight), 560);
    Open();
    EXPECT_EQ(dialog->CurrentPage(), 4);
    // An explicit page, SchedulerPage (page 5), overrides the remembered one.
    Open(TConfigurationPages::SchedulerPage);
    EXPECT_EQ(dialog->CurrentPage(), 5);
}

// The scheduler page: its panel follows its box; the times are the 48 half hours and
// are stored as list positions and as times of the day.
TEST_F(ConfigurationTest, SchedulerPageStoresTimesAndDates)
{
    Open(5);
    QWidget* panel = Control<QWidget>("Panel_Schedule");
    Button("CheckBox_EnableScheduleStart")->setChecked(true);
    EXPECT_TRUE(panel->isVisibleTo(dialog.get()));
    // Index n of the 48 entries is n/2 hours, so 45 is 22:30 and 3 is 01:30; the time settings
    // store these as fractions of a day, 22.5/24 and 1.5/24.
    ASSERT_EQ(Combo("ComboBox_StartTime")->count(), 48);
    Combo("ComboBox_StartTime")->setCurrentIndex(45);
    Combo("ComboBox_EndTime")->setCurrentIndex(3);
    // End by enables the end date; both dates are stored as date-times and compared as dates.
    Button("RadioButton_Recurrence_EndBy")->setChecked(true);
    Control<QDateEdit>("DateTimePicker_Recurrence_StartDate")->setDate(QDate(2027, 3, 1));
    Control<QDateEdit>("DateTimePicker_Recurrence_EndDate")->setDate(QDate(2027, 4, 30));
    ASSERT_TRUE(Ok());
    EXPECT_EQ(Read(Setting::ScheduledStartTime), 45);
    EXPECT_EQ(Read(Setting::ScheduledEndTime), 3);
    EXPECT_DOUBLE_EQ(Read(Setting::StartTime), 22.5 / 24);
    EXPECT_DOUBLE_EQ(Read(Setting::EndTime), 1.5 / 24);
    EXPECT_EQ(ToQDate(Read(Setting::ScheduledRecurrence_StartTime)), QDate(2027, 3, 1));
    EXPECT_EQ(ToQDate(Read(Setting::ScheduledRecurrence_EndTime)), QDate(2027, 4, 30));
    EXPECT_TRUE(Read(Setting::UseSchedule));
}

// The languages of the Translations folder; choosing one stores it at once (with its
// file), loads it and describes it.
TEST_F(ConfigurationTest, LanguageListAndChoice)
{
    const QString folder = Path("Translations");
    CreateTranslator(folder);
    // A file holds key=value header lines up to "# FILE INFO END", then pairs of lines: the
    // English text and its translation, here OK and Ja.
    ASSERT_TRUE(WriteWholeFile(folder + "/de.cvt", "Language=Deutsch\r\nAuthor=A. Autor\r\nEMail=a@example.org\r\n"
                                                   "Date=2026-01-15\r\nComment=Test\r\n# FILE INFO END\r\nOK\r\nJa\r\n"));
    ASSERT_TRUE(WriteWholeFile(folder + "/ch.cvt", "Language=Deutsch (Schweiz)\r\n# FILE INFO END\r\nOK\r\nGuet\r\n"));
    // The language list is built when the dialog opens, after both files exist.
    Open(10);
    QComboBox* languages = Combo("ComboBox_Languages");
    ASSERT_EQ(languages->count(), 3);
    EXPECT_EQ(languages->itemText(0), "English <default>");
    // Deutsch (Schweiz) is listed before Deutsch, so the list does not sort by language name.
    EXPECT_EQ(languages->itemText(1), "Deutsch (Schweiz)");
    EXPECT_EQ(languages->currentIndex(), 0);
    // With English chosen, the author label shows the program's own name.
    EXPECT_EQ(Control<QLabel>("Label_Language_Author")->text(), "Corvane");
    const int german = languages->findText("Deutsch");
    languages->setCurrentIndex(german);
    emit languages->activated(german);
    EXPECT_EQ(Read(Setting::CurrentLanguage), "Deutsch");
    EXPECT_EQ(Read(Setting::TranslationFile), "de.cvt") << "its own file, not the first whose name contains it";
    EXPECT_EQ(Translate("OK"), "Ja");
    EXPECT_EQ(Control<QLabel>("Label_Language_Author")->text(), "A. Autor");
    EXPECT_EQ(Control<QLabel>("Label_Language_Date")->text(), "2026-01-15");
    Open(10);
    EXPECT_EQ(Combo("ComboBox_Languages")->currentText(), "Deutsch");
}

// A changed partial-downloads folder: refused while a download runs (the old folder
// back in the field, nothing stored, the dialog open); moved when nothing runs; kept
// where they are on No.
TEST_F(ConfigurationTest, ChangedPartialFolderMovesTheDownloads)
{
    // The server stalls after 1000 of the 9000 bytes, so the download keeps running while the
    // dialog is used.
    Serve({{"a.bin", Content(9'000)}}, [](const QString&, HttpTestAnswer& answer) { answer.stallAfter = 1'000; });
    TLocalDownloadinfo* record = Add(server.Url("a.bin"), "dl/a.bin");
    // Waits until the partial file holds exactly the bytes sent before the stall.
    ASSERT_TRUE(WaitFor([&] { return TDownloadSystem::BytesDownloaded(record->TempFileName()) == 1'000; }));
    const QString old = Read(Setting::PartialDownloadsDirectory);
    Open(1);
    Button("CheckBox_GridLines")->setChecked(true);
    Edit("Edit_PartialDownloadsDirectory")->setText(Path("elsewhere"));
    {
        TScriptedPrompter prompter;
        prompter.ExpectAnswer("You have changed Partial Downloads Directory.", TPromptAnswer::Yes);
        // Two prompts in this order: the change question answered Yes, then the notice that stops
        // OK.
        prompter.ExpectAnswer("You have downloads in progress. Pause them first!", TPromptAnswer::Ok);
        EXPECT_FALSE(Ok());
        EXPECT_TRUE(prompter.AllAnswered());
    }
    EXPECT_EQ(Edit("Edit_PartialDownloadsDirectory")->text(), old);
    EXPECT_EQ(Read(Setting::PartialDownloadsDirectory), old);
    EXPECT_FALSE(Read(Setting::GridLines));

    system->AssociatedDownloader(record)->Pause();
    system->OnFreeTimer();
    // The refusal left the dialog open and put the old folder back, so the new folder is typed
    // again in the same dialog.
    Edit("Edit_PartialDownloadsDirectory")->setText(Path("elsewhere"));
    {
        TScriptedPrompter prompter;
        prompter.ExpectAnswer("Do you want to move partially downloaded files", TPromptAnswer::Yes);
        EXPECT_TRUE(Ok());
    }
    EXPECT_EQ(Read(Setting::PartialDownloadsDirectory), Path("elsewhere"));
    // The .dat file and the partial data both end up in the new folder, and the old folder is left
    // empty.
    EXPECT_TRUE(QFile::exists(Path("elsewhere/") + QFileInfo(record->DatFileName()).fileName()));
    EXPECT_EQ(QFileInfo(record->TempFileName()).path(), Path("elsewhere"));
    EXPECT_TRUE(QDir(old).isEmpty());
    EXPECT_TRUE(Read(Setting::GridLines));

    // Reopened, so the dialog starts from the stored "elsewhere" folder.
    Open(1);
    Edit("Edit_PartialDownloadsDirectory")->setText(Path("third"));
    {
        TScriptedPrompter prompter;
        prompter.ExpectAnswer("You have changed Partial Downloads Directory.", TPromptAnswer::No);
        EXPECT_TRUE(Ok());
    }
    // The setting still changes on No; only the files stay where they were.
    EXPECT_EQ(Read(Setting::PartialDownloadsDirectory), Path("third"));
    EXPECT_EQ(QFileInfo(record->TempFileName()).path(), Path("elsewhere")) << "No leaves the files where they are";
}
