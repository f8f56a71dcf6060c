// The services bound to the main window: the scheduler and hang-up panels and
// buttons, the version check, the clipboard monitor, the power-off notice, and the
// browser integration of a start and of the tray's switch.
#include "app/GuiServices.h"
#include "app/GuiSession.h"
#include "coordination/DownloadSystem.h"
#include "platform/base/Paths.h"
#include "platform/base/ProgramLayout.h"
#include "platform/registry/Registry.h"
#include "records/Settings.h"
#include "records/core/SettingsStore.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/ui/mainwindow/MainWindowHarness.h"
#include "integration/Autostart.h"
#include "ui/Form_Configuration.h"
#include "ui/Form_Main.h"
#include "ui/translation/Translator.h"
#include "ui/MainStatusBar.h"
#include "ui/PowerOffNotice.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class TFedClipboard : public IClipboardText {
public:
    explicit TFedClipboard(QString& text) : Fed(text) {}
    std::optional<QString> Text() override { return Fed; }

private:
    QString& Fed;
};

class TRecordingOpener : public IUrlOpener {
public:
    bool Open(const QString&) override { return false; }
};

// The window's own command of that caption.
QAction* Command(TForm_Main& window, const QString& caption)
{
    for (QAction* action : window.findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
        if (action->text() == caption)
            return action;
    }
    return nullptr;
}

// Runs the command that opens the options dialog and plays the user in it.
void InOptionsDialog(QAction* command, const std::function<void(TForm_Configuration&)>& user)
{
    bool played = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<TForm_Configuration*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        played = true;
        user(*dialog);
    });
    command->trigger();
    EXPECT_TRUE(played);
}

template <class T>
T* Control(TForm_Configuration& dialog, const char* name)
{
    return dialog.findChild<T*>(QString::fromLatin1(name));
}

void ChooseLanguage(TForm_Configuration& dialog, int index)
{
    auto* languages = Control<QComboBox>(dialog, "ComboBox_Languages");
    languages->setCurrentIndex(index);
    emit languages->activated(index);
}

class ServicesTest : public MainWindowTest {
protected:
    std::unique_ptr<TGuiServices> Bind(TForm_Main& window)
    {
        return std::make_unique<TGuiServices>(window, std::make_unique<TFedClipboard>(clipboard),
                                              std::make_unique<TRecordingOpener>());
    }
    QString clipboard;
};
}

// The commands the services make real are enabled once bound.
TEST_F(ServicesTest, BoundCommandsAreEnabled)
{
    auto window = Open();
    const struct {
        const char* caption;
        bool alone, bound;
    } cases[] = {
        {"Hang Up", false, true},
        {"&Check for New Version", false, true},
        {"&Browser Integration", false, true},
        {"Scheduler", false, true},
        {"&Options...", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Command(*window, c.caption)->isEnabled(), c.alone) << c.caption;
    auto services = Bind(*window);
    for (const auto& c : cases)
        EXPECT_EQ(Command(*window, c.caption)->isEnabled(), c.bound) << c.caption;
    services.reset();
    EXPECT_FALSE(Command(*window, "Hang Up")->isEnabled()) << "unbound again when the services go";
}

// The scheduler panel switches the scheduler itself, not only its setting; the
// Hang Up button and panel toggle hanging up only on a dial-up connection and say
// why not on a permanent one.
TEST_F(ServicesTest, PanelsAndHangUpDriveTheServices)
{
    auto window = Open();
    window->ShowAtStart();
    auto services = Bind(*window);
    TMainStatusBar& status = *window->StatusPanels();
    EXPECT_TRUE(services->Scheduler.Disabled);
    QTest::mouseClick(status.Panel(2), Qt::LeftButton);
    EXPECT_TRUE(Read(Setting::UseSchedule));
    EXPECT_FALSE(services->Scheduler.Disabled);
    EXPECT_EQ(status.Panel(2)->text(), "Scheduler Enabled");
    QTest::mouseClick(status.Panel(2), Qt::LeftButton);
    EXPECT_FALSE(Read(Setting::UseSchedule));
    EXPECT_TRUE(services->Scheduler.Disabled);
    EXPECT_EQ(status.Panel(2)->text(), "Scheduler Disabled");

    {
        TScriptedPrompter prompter;
        prompter.ExpectAnswer("only available for non permanent connections", TPromptAnswer::Ok);
        Command(*window, "Hang Up")->trigger();
        EXPECT_TRUE(prompter.AllAnswered());
    }
    EXPECT_FALSE(Read(Setting::DisconnectAfterDownload));
    Write(Setting::ConnectUsingDialUp, true);
    Command(*window, "Hang Up")->trigger();
    EXPECT_TRUE(Read(Setting::DisconnectAfterDownload));
    EXPECT_EQ(status.Panel(1)->text(), "Hang Up Enabled");
    QTest::mouseClick(status.Panel(1), Qt::LeftButton);
    EXPECT_FALSE(Read(Setting::DisconnectAfterDownload));
    EXPECT_EQ(status.Panel(1)->text(), "Hang Up Disabled");
}

// Check for New Version against a loopback version file naming the running version:
// the ready text says so.
TEST_F(ServicesTest, CheckForNewVersionShowsTheLatestInTheReadyText)
{
    StartNginx();
    ASSERT_TRUE(WriteWholeFile(Path("www/version.txt"), "1.3#https://example.invalid/get#nothing#\r\n"));
    Write(Setting::VersionCheckURL, nginx.Url("version.txt"));
    Write(Setting::CheckForUpdates, false);
    auto window = Open();
    auto services = Bind(*window);
    QLabel* ready = window->StatusPanels()->Panel(0);
    EXPECT_EQ(ready->text(), "Ready") << "no check at start while checks are off";
    Command(*window, "&Check for New Version")->trigger();
    EXPECT_TRUE(ProcessEventsUntil([&] { return ready->text().startsWith("You are using the latest version"); }, 5000))
        << ready->text().toStdString();
}

// The monitor runs as MonitorClipboard says; on activation it looks at once, so a URL
// copied while another window had the focus is taken where no poll could read it.
TEST_F(ServicesTest, ClipboardMonitorFollowsItsSettingAndChecksOnActivation)
{
    for (const bool monitor : {false, true}) {
        SCOPED_TRACE(monitor);
        Write(Setting::MonitorClipboard, monitor);
        auto window = Open();
        clipboard = "already copied";
        auto services = Bind(*window);
        EXPECT_EQ(services->Clipboard.Enabled(), monitor);
        clipboard = "http://127.0.0.1:9/copied.zip";
        window->ShowAtStart();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        EXPECT_EQ(window->DownloadSystem().Records().Count(), monitor ? 1 : 0);
    }
}

// The power-off after the last download counts down in a notice; Cancel stops it.
TEST_F(ServicesTest, PowerOffCountdownShowsANoticeThatCancels)
{
    auto window = Open();
    TPowerOffCountdown& countdown = window->DownloadSystem().PowerOffCountdown();
    countdown.Start();
    TPowerOffNotice* notice = window->PowerOffNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->Text()->text().contains("60")) << notice->Text()->text().toStdString();
    QTest::mouseClick(notice->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_FALSE(countdown.Running());
    EXPECT_FALSE(notice->isVisible());
}

// A start installs the integration: the hive (in the test's home) learns the
// program's path; the tray's switch applies the settings at once, here taking the
// plug-in out of a browser folder that lies in the test's home as well.
TEST_F(ServicesTest, StartAndTraySwitchApplyTheBrowserIntegration)
{
    ASSERT_TRUE(qgetenv("HOME").startsWith(Home().toLocal8Bit()));
    ASSERT_TRUE(qgetenv("XDG_CONFIG_HOME").startsWith(Home().toLocal8Bit()));
    ASSERT_TRUE(QDir().mkpath(Path("mozilla/plugins")));
    ASSERT_TRUE(WriteWholeFile(Path("mozilla/plugins/npcorvane.so"), "plug-in"));
    {
        TRegistry reg(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Mozilla\\Mozilla 1.0\\Extensions", true)
                    && reg.WriteString("Plugins", Path("mozilla/plugins").toStdString()));
    }
    TGuiSession session {QString()};
    ASSERT_EQ(session.Start(), std::nullopt);
    EXPECT_EQ(SettingsStore::ReadString("", "Path", ""), ProgramCommand());
    EXPECT_TRUE(QFile::exists(Path("mozilla/plugins/npcorvane.so")));

    QAction* integration = Command(session.MainWindow(), "&Browser Integration");
    integration->setChecked(true);
    integration->trigger();
    EXPECT_FALSE(Read(Setting::EnableBrowserIntegration));
    EXPECT_FALSE(QFile::exists(Path("mozilla/plugins/npcorvane.so")));
    session.Close();
}

// OK applies what the window and the services hold at once: the start with the desktop
// (the XDG autostart entry), the clipboard monitor, the scheduler, the tray progress icons.
TEST_F(ServicesTest, OptionsApplyTheirSettingsAtOk)
{
    auto window = Open();
    auto services = Bind(*window);
    QAction* options = Command(*window, "&Options...");
    const QString autostart = QString::fromStdString(AutostartEntryPath());
    ASSERT_TRUE(autostart.startsWith(Home()));
    InOptionsDialog(options, [](TForm_Configuration& dialog) {
        for (const char* box : {"CheckBox_LaunchOnStartup", "CheckBox_MonitorCliboard", "CheckBox_EnableScheduleStart",
                                 "CheckBox_ShowSystemTrayIcons"})
            Control<QAbstractButton>(dialog, box)->setChecked(true);
        dialog.OkClicked();
    });
    EXPECT_TRUE(QFile::exists(autostart));
    EXPECT_TRUE(ReadWholeFile(autostart).contains(QByteArray::fromStdString(ProgramCommand())));
    EXPECT_TRUE(services->Clipboard.Enabled());
    EXPECT_NE(window->TrayProgress(), nullptr);
    EXPECT_FALSE(services->Scheduler.Disabled);
    EXPECT_EQ(window->StatusPanels()->Panel(2)->text(), "Scheduler Enabled");

    InOptionsDialog(options, [](TForm_Configuration& dialog) {
        Control<QAbstractButton>(dialog, "CheckBox_LaunchOnStartup")->setChecked(false);
        Control<QAbstractButton>(dialog, "CheckBox_MonitorCliboard")->setChecked(false);
        Control<QAbstractButton>(dialog, "CheckBox_ShowSystemTrayIcons")->setChecked(false);
        dialog.OkClicked();
    });
    EXPECT_FALSE(QFile::exists(autostart));
    EXPECT_FALSE(services->Clipboard.Enabled());
    EXPECT_EQ(window->TrayProgress(), nullptr);
}

// The Scheduler button opens the dialog at the scheduler page.
TEST_F(ServicesTest, SchedulerButtonOpensTheSchedulerPage)
{
    auto window = Open();
    auto services = Bind(*window);
    int page = -1;
    InOptionsDialog(Command(*window, "Scheduler"), [&](TForm_Configuration& dialog) {
        page = dialog.CurrentPage();
        dialog.reject();
    });
    EXPECT_EQ(page, 5);
}

// A language tried and cancelled is undone, its file too, so the next start does not
// load it; one kept asks to restart, and Yes runs the exit command.
TEST_F(ServicesTest, LanguageChoiceIsUndoneByCancelAndAsksToRestartAfterOk)
{
    CreateTranslator(Path("Translations"));
    ASSERT_TRUE(WriteWholeFile(Path("Translations/de.cvt"),
                               "Language=Deutsch\r\n# FILE INFO END\r\nReady\r\nBereit\r\n"));
    auto window = Open();
    auto services = Bind(*window);
    QAction* options = Command(*window, "&Options...");
    InOptionsDialog(options, [](TForm_Configuration& dialog) {
        ChooseLanguage(dialog, 1);
        EXPECT_EQ(Translate("Ready"), "Bereit");
        dialog.reject();
    });
    EXPECT_EQ(Read(Setting::CurrentLanguage), "English <default>");
    EXPECT_EQ(Read(Setting::TranslationFile), "");
    EXPECT_EQ(Translate("Ready"), "Ready");
    EXPECT_EQ(terminations, 0);

    TScriptedPrompter prompter;
    prompter.ExpectAnswer("You have changed the language and Corvane needs to be restarted", TPromptAnswer::Yes);
    InOptionsDialog(options, [](TForm_Configuration& dialog) {
        ChooseLanguage(dialog, 1);
        dialog.OkClicked();
    });
    EXPECT_TRUE(prompter.AllAnswered());
    EXPECT_EQ(Read(Setting::TranslationFile), "de.cvt");
    EXPECT_EQ(terminations, 1) << "Yes ends the program, as the exit command does";
    DestroyTranslator();
}
