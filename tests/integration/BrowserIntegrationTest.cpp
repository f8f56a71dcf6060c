/*
 * Checks what the browser integration writes into an isolated hive and home folder, and what it
 * takes out again. InstallBrowsers puts in the hive entries and the Opera ini that the integration
 * looks for. Each test then runs UpdateBrowserIntegrationSettings, RunUninstall or the start and
 * autostart calls. The results are read back through TRegistry, SettingsStore and the files below
 * Home(). Snapshot and PluginCopies turn the whole state into text or a sorted list, so one
 * EXPECT_EQ can compare two runs or list every plug-in copy.
 */
#include "integration/Autostart.h"
#include "integration/BrowserIntegration.h"
#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"
#include "records/core/CaptureRules.h"
#include "records/core/SettingsStore.h"
#include "tests/support/IsolatedHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {
// The trailing slash lets file names be appended directly; the built npcorvane.so and helper
// libraries are taken from this folder.
const std::string ProgramFolder = CORVANE_BIN_DIR "/";
const std::string HelperKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\{5A1C0E7B-2D94-4F3A-9B61-C7E8D2F4A0B3}";
const std::string WebgripClass = "CLSID\\{5A1C0E7B-2D94-4F3A-9B61-C7E8D2F4A0B3}";
const std::string ProtocolsKey = "Software\\Netscape\\Netscape Navigator\\Automation Protocols";

// ASSERT_TRUE inside a void helper only ends this helper on failure; the calling test goes on.
void WriteText(THiveRoot root, const std::string& key, const std::string& name, const std::string& value)
{
    TRegistry reg(root);
    ASSERT_TRUE(reg.OpenKey(key, true) && reg.WriteString(name, value));
}

// std::nullopt when the key or value is missing, which lets the tests assert absence with
// EXPECT_FALSE.
std::optional<std::string> ReadText(THiveRoot root, const std::string& key, const std::string& name)
{
    const auto value = TRegistry(root).ReadValueAt(key, name);
    return value ? value->AsString() : std::nullopt;
}

// Every key and value of a root, in order: two runs that changed nothing dump alike.
void DumpKey(TRegistry& reg, const std::string& key, std::string& out)
{
    // A key that cannot be opened adds nothing, so a missing root dumps as an empty string.
    if (!reg.OpenKey(key, false))
        return;
    out += "[" + key + "]\n";
    for (const std::string& name : reg.GetValueNames()) {
        const auto value = reg.ReadValue(name);
        // Type, raw bytes and dword go on one line, so any change to a value's kind or content
        // changes the dump.
        out += name + "=" + std::to_string(value->Type) + ":" + value->Bytes + std::to_string(value->Dword) + "\n";
    }
    for (const std::string& sub : reg.GetKeyNames()) {
        // The empty root key gives bare child names, so the paths come out as "Software" rather
        // than "\Software".
        DumpKey(reg, key.empty() ? sub : key + "\\" + sub, out);
        // The recursive call leaves reg open on a descendant, and this puts it back on key.
        reg.OpenKey(key, false);
    }
}

class BrowserIntegrationTest : public IsolatedHomeTest {
protected:
    // Netscape 6, Mozilla and Opera as their installers leave the hive, all in Home().
    void InstallBrowsers()
    {
        WriteText(HKEY_LOCAL_MACHINE, "Software\\Netscape\\Netscape 6", "CurrentVersion", "6.2 (en)");
        WriteText(HKEY_LOCAL_MACHINE, "Software\\Netscape\\Netscape 6\\6.2 (en)\\Main", "Install Directory", Local("ns6/"));
        WriteText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Mozilla\\Mozilla 1.0\\Extensions", "Plugins", Local("mozilla/plugins"));
        WriteText(HKEY_CURRENT_USER, "Software\\Opera Software", "Last CommandLine", "\"" + Local("opera/opera") + "\" -newwindow");
        ASSERT_TRUE(QDir().mkpath(Path("opera")));
        ASSERT_TRUE(WriteWholeFile(Path("opera/Opera.ini"), "[User Prefs]\r\nLanguage=en\r\n"));
    }
    // The hive and every file below Home() with its size and change time.
    std::string Snapshot() const
    {
        std::string out;
        // All three roots that the integration writes to are included, so a change in any of them
        // breaks the equality in the second-run test.
        for (const THiveRoot root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}) {
            TRegistry reg(root);
            DumpKey(reg, "", out);
        }
        // QDir::Hidden takes in dot-folders such as home/.config, where the autostart entry and
        // manifests go.
        QDirIterator files(Home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo file(files.next());
            // Files whose names start with registry.db are not listed, so a change in their size
            // or time alone does not make two snapshots differ.
            if (!file.fileName().startsWith("registry.db"))
                out += QString("%1 %2 %3\n").arg(file.filePath()).arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch()).toStdString();
        }
        return out;
    }
    QStringList PluginCopies() const
    {
        QStringList copies;
        QDirIterator files(Home(), {"npcorvane.so"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            copies << QDir(Home()).relativeFilePath(files.next());
        // Sorting makes the comparison independent of the order in which the directory is walked.
        copies.sort();
        return copies;
    }
};
}

TEST_F(BrowserIntegrationTest, WithNoBrowserInstalledOnlyTheRegistrationsAreMade)
{
    // With no browser in the hive, the helper object, protocol handler and extension list are
    // still written, and no plug-in is copied anywhere.
    EXPECT_EQ(UpdateBrowserIntegrationSettings(ProgramFolder), TIntegrationIcon::Enabled);
    EXPECT_TRUE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(HelperKey));
    EXPECT_TRUE(ClsidFromProgId("CorvaneNS.ProtocolHandler"));
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, ProtocolsKey, "http"), "CorvaneNS.ProtocolHandler");
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, ProtocolsKey, "ftp"), "CorvaneNS.ProtocolHandler");
    EXPECT_EQ(SettingsStore::ReadString("Options", "Extensions", ""), DefaultExtensions);
    EXPECT_TRUE(PluginCopies().isEmpty());
}

TEST_F(BrowserIntegrationTest, EveryKnownBrowserGetsThePluginAndOperaItsFileTypes)
{
    InstallBrowsers();
    UpdateBrowserIntegrationSettings(ProgramFolder);
    // One copy for each browser that InstallBrowsers set up: the Netscape 6 install directory
    // gains a Plugins folder, and Opera's folder comes from its last command line.
    EXPECT_EQ(PluginCopies(), (QStringList {"mozilla/plugins/npcorvane.so", "ns6/Plugins/npcorvane.so",
                                            "opera/plugins/npcorvane.so"}));
    EXPECT_EQ(ReadWholeFile(Path("ns6/Plugins/npcorvane.so")), ReadWholeFile(CORVANE_BIN_DIR "/npcorvane.so"));
    const QByteArray ini = ReadWholeFile(Path("opera/Opera.ini"));
    const QByteArray plugin = Path("opera/plugins/npcorvane.so").toUtf8();
    EXPECT_TRUE(ini.contains("Language=en")) << "other sections stay";
    for (const QByteArray& line : {"audio/mpeg=6,," + plugin + ",Corvane Opera plugin,mp3,mp2,|",
                                  "video/quicktime=6,," + plugin + ",Corvane Opera plugin,,|",
                                  "application/gzip=6,," + plugin + ",Corvane Opera plugin,gz,|"})
        EXPECT_TRUE(ini.contains(line)) << line.toStdString() << "\n" << ini.toStdString();
    // Twelve file-type lines in all; the three checked above are samples of them.
    EXPECT_EQ(ini.count("=6,,"), 12);
    // The file types go into the existing Opera.ini found beside the program, and no Opera6.ini is
    // created beside it.
    EXPECT_FALSE(QFile::exists(Path("opera/Opera6.ini"))) << "no ini file is created";
}

TEST_F(BrowserIntegrationTest, AnExistingPluginStaysAndASecondRunChangesNothing)
{
    InstallBrowsers();
    ASSERT_TRUE(QDir().mkpath(Path("ns6/Plugins")));
    // A plug-in already at the target is left as it is, even though its content differs from the
    // built one.
    ASSERT_TRUE(WriteWholeFile(Path("ns6/Plugins/npcorvane.so"), "an older version"));
    UpdateBrowserIntegrationSettings(ProgramFolder);
    const std::string first = Snapshot();
    UpdateBrowserIntegrationSettings(ProgramFolder);
    // The second run must leave every key, value, file size and change time as it was, so nothing
    // gets rewritten without need.
    EXPECT_EQ(Snapshot(), first);
    EXPECT_EQ(ReadWholeFile(Path("ns6/Plugins/npcorvane.so")), "an older version");
}

TEST_F(BrowserIntegrationTest, SwitchingOffRemovesOnlyThePluginCopies)
{
    InstallBrowsers();
    UpdateBrowserIntegrationSettings(ProgramFolder);
    // Turning off one browser's switch removes only that browser's copy.
    SettingsStore::WriteBool("Options", "IntegrateWithOpera", false);
    UpdateBrowserIntegrationSettings(ProgramFolder);
    EXPECT_EQ(PluginCopies(), (QStringList {"mozilla/plugins/npcorvane.so", "ns6/Plugins/npcorvane.so"}));

    SettingsStore::WriteBool("Options", "EnableBrowserIntegration", false);
    // The master switch removes every copy and reports Disabled; the hive registrations and
    // Opera's file types stay.
    EXPECT_EQ(UpdateBrowserIntegrationSettings(ProgramFolder), TIntegrationIcon::Disabled);
    EXPECT_TRUE(PluginCopies().isEmpty());
    EXPECT_TRUE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(HelperKey)) << "the helper object reads the switch itself";
    EXPECT_EQ(ReadWholeFile(Path("opera/Opera.ini")).count("=6,,"), 12) << "Opera's file types stay";

    SettingsStore::WriteBool("Options", "ShowDisabledIcon", false);
    // With ShowDisabledIcon off, the same disabled state reports Unchanged instead of Disabled.
    EXPECT_EQ(UpdateBrowserIntegrationSettings(ProgramFolder), TIntegrationIcon::Unchanged);
}

TEST_F(BrowserIntegrationTest, OperaFileTypesRefuseFoldersTheirSyntaxCannotCarry)
{
    // Comma and '|' separate the fields of an Opera file-type line (see the lines checked above),
    // so a plug-in path holding them is refused and the ini stays byte for byte.
    WriteText(HKEY_CURRENT_USER, "Software\\Opera Software", "Last Directory", Local("op,era|9"));
    ASSERT_TRUE(QDir().mkpath(Path("op,era|9")));
    ASSERT_TRUE(WriteWholeFile(Path("op,era|9/Opera6.ini"), "[File Types]\r\n"));
    UpdateBrowserIntegrationSettings(ProgramFolder);
    EXPECT_EQ(ReadWholeFile(Path("op,era|9/Opera6.ini")), "[File Types]\r\n");
    // A newline in the plug-in folder is refused before any file is created.
    EXPECT_FALSE(WriteOperaFileTypes(Local("x.ini"), Local("a\nb/")));
    EXPECT_FALSE(QFile::exists(Path("x.ini")));
    EXPECT_TRUE(WriteOperaFileTypes(Local("x.ini"), Local("plain/")));
}

TEST_F(BrowserIntegrationTest, UninstallTakesTheIntegrationOutAndKeepsTheRest)
{
    InstallBrowsers();
    UpdateBrowserIntegrationSettings(ProgramFolder);
    RunUninstall(ProgramFolder);
    EXPECT_TRUE(PluginCopies().isEmpty());
    EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(HelperKey));
    EXPECT_FALSE(TRegistry(HKEY_CLASSES_ROOT).KeyExists(WebgripClass));
    // The protocol entries that name our handler are deleted, but the handler's own ProgID
    // registration is kept.
    EXPECT_FALSE(ReadText(HKEY_CURRENT_USER, ProtocolsKey, "http")) << "no entry left pointing at our handler";
    EXPECT_FALSE(ReadText(HKEY_CURRENT_USER, ProtocolsKey, "ftp"));
    EXPECT_TRUE(ClsidFromProgId("CorvaneNS.ProtocolHandler")) << "the handler's own registration stays";
    EXPECT_EQ(ReadWholeFile(Path("opera/Opera.ini")).count("=6,,"), 12);
    EXPECT_EQ(SettingsStore::ReadString("Options", "Extensions", ""), DefaultExtensions);

    // Another program's handler is not ours to remove.
    WriteText(HKEY_CURRENT_USER, ProtocolsKey, "ftp", "Other.Handler");
    // Only entries whose value is CorvaneNS.ProtocolHandler are removed.
    RunUninstall(ProgramFolder);
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, ProtocolsKey, "ftp"), "Other.Handler");
}

// Installed, the program file and the libraries lie in folders of their own.
TEST_F(BrowserIntegrationTest, TheStartWritesThePathTheLibrariesFindTheProgramBy)
{
    // The program path is stored under an empty section as "Path", apart from the library folder,
    // so both can lie in different places.
    EXPECT_EQ(InstallBrowserIntegrationAtStart("/usr/bin/corvane", ProgramFolder), TIntegrationIcon::Enabled);
    EXPECT_EQ(SettingsStore::ReadString("", "Path", ""), "/usr/bin/corvane");
    EXPECT_TRUE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(HelperKey));
}

TEST_F(BrowserIntegrationTest, AutostartEntryIsWrittenQuotedAndRemoved)
{
    // The path holds a space, a double quote, a dollar sign and a percent sign, each of which
    // needs escaping in a desktop entry's Exec line.
    const std::string program = "/opt/my apps/cor\"van$e 100%";
    ASSERT_TRUE(SetLaunchOnStartup(true, program));
    const QString entry = Path("home/.config/autostart/corvane.desktop");
    EXPECT_EQ(QString::fromStdString(AutostartEntryPath()), entry);
    const QByteArray text = ReadWholeFile(entry);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    // Traced: the quote becomes \\" and $ becomes \\$ inside the double quotes, and % is doubled
    // to %%, giving Exec="/opt/my apps/cor\\"van\\$e 100%%".
    EXPECT_TRUE(text.contains("\nExec=\"/opt/my apps/cor\\\\\"van\\\\$e 100%%\"\n")) << text.toStdString();
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Corvane"), program);

    EXPECT_TRUE(SetLaunchOnStartup(false, program));
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(ReadText(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Corvane"));
    // Turning it off when no entry exists still succeeds.
    EXPECT_TRUE(SetLaunchOnStartup(false, program)) << "already off";

    // A newline would start a new key in the entry, so the path is refused and no file is written.
    EXPECT_FALSE(SetLaunchOnStartup(true, "/opt/a\nExec=rm"));
    EXPECT_FALSE(QFile::exists(entry));
}
