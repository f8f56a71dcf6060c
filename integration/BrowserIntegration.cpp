/*
 * Applies the browser-integration options by calling the registration entry points of the
 * program's libraries, copying or deleting the plug-in file in the browser folders that
 * BrowserLocations finds, writing Opera's file types and updating the native-host manifests.
 * UpdateBrowserIntegrationSettings reads the switches and picks the install or the removal step
 * for each browser. InstallBrowserIntegrationAtStart and RunUninstall wrap fixed sequences of the
 * same steps. Each public step runs inside Guarded, so a failing step is logged and the caller's
 * sequence goes on.
 */
#include "integration/BrowserIntegration.h"

#include "integration/BrowserLocations.h"
#include "integration/NativeHostManifests.h"
#include "platform/base/Guard.h"
#include "platform/com/ServerLibrary.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/Registry.h"
#include "records/core/CaptureRules.h"
#include "records/core/SettingsStore.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr const char* PluginFile = "npcorvane.so";
constexpr const char* NativeHostProgram = "corvane-native-host";
constexpr const char* ProtocolHandlerProgId = "CorvaneNS.ProtocolHandler";
constexpr const char* AutomationProtocolsKey = "Software\\Netscape\\Netscape Navigator\\Automation Protocols";

bool Option(const char* name)
{
    // A switch that was never written reads as on.
    return SettingsStore::ReadBool("Options", name, true);
}

// Calls one of a library's registration entry points; its result is not examined.
void CallLibraryEntry(const std::string& library, const char* entry)
{
    TServerLibrary server;
    // A library that cannot be loaded is logged and skipped. A missing entry point is skipped
    // without a log.
    if (!server.Load(library)) {
        LogError("procedure CallLibraryEntry", server.Error().c_str());
        return;
    }
    if (const auto function = reinterpret_cast<DllRegisterServerFunction>(server.Symbol(entry)))
        function();
}

// Copies the plug-in to target unless a file is there already. The copy is made beside
// the target and moved into place without replacing anything, so a crash leaves no
// half-written plug-in that would then never be replaced.
void CopyPluginTo(const std::string& programFolder, const std::string& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path target = fs::path(folder) / PluginFile;
    // symlink_status also sees a dangling link, so a link in the way counts as an existing plug-in
    // and is left alone.
    if (fs::exists(fs::symlink_status(target, error)))
        return;
    const fs::path partial = fs::path(folder) / (std::string(".") + PluginFile + ".partial");
    // Clears a partial copy that a crashed earlier run may have left.
    fs::remove(partial, error);
    if (!fs::copy_file(fs::path(programFolder) / PluginFile, partial, error)) {
        LogError("procedure CopyPlugin", error.message().c_str());
        return;
    }
    // RENAME_NOREPLACE fails if a plug-in appeared at the target meanwhile; the copy is then
    // deleted and the existing file kept.
    if (renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        fs::remove(partial, error);
}

void DeletePluginIn(const std::string& folder)
{
    std::error_code error;
    fs::remove(fs::path(folder) / PluginFile, error);
}

std::string NS6PluginFolder()
{
    const std::string netscape = GetNSPath();
    // An empty result stays empty, so callers can test it to skip a browser that is not installed.
    return netscape.empty() ? netscape : netscape + "Plugins/";
}

std::string OperaPluginFolder()
{
    const std::string opera = GetOperaPath();
    return opera.empty() ? opera : opera + "plugins/";
}

// Removes the automation-protocol entries that still name our handler: left behind,
// they would point the browser at a library that no longer answers.
void RemoveAutomationProtocols()
{
    TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKey(AutomationProtocolsKey, false))
        return;
    for (const char* protocol : {"ftp", "http"})
        if (reg.ReadString(protocol) == std::optional<std::string>(ProtocolHandlerProgId))
            reg.DeleteValue(protocol);
}
}

void InstallNetscapeIntegration(const std::string& programFolder)
{
    Guarded("procedure InstallNetscapeIntegration", [&] {
        // Registers the protocol handler library before the plug-in copies; a failure there does
        // not stop them.
        CallLibraryEntry(programFolder + "Nethelm.so", "DllRegisterServer");
        SettingsStore::WriteNSRegistrySettings();
        if (const std::string folder = NS6PluginFolder(); !folder.empty())
            CopyPluginTo(programFolder, folder);
        if (const std::string folder = GetMozillaPath(); !folder.empty())
            CopyPluginTo(programFolder, folder);
    });
}

void RemoveNetscapePlugins()
{
    Guarded("procedure RemoveNetscapePlugins", [&] {
        if (const std::string folder = NS6PluginFolder(); !folder.empty())
            DeletePluginIn(folder);
        if (const std::string folder = GetMozillaPath(); !folder.empty())
            DeletePluginIn(folder);
    });
}

bool WriteOperaFileTypes(const std::string& iniFile, const std::string& pluginFolder)
{
    bool written = false;
    Guarded("procedure WriteOperaFileTypes(IniFile, PluginDir: string)", [&] {
        // Each character rejected here is part of the value's own syntax or would break the ini
        // line.
        if (pluginFolder.find_first_of(",|\r\n") != std::string::npos) {
            LogError("procedure WriteOperaFileTypes(IniFile, PluginDir: string)",
                     "the plug-in folder holds a character Opera's file types cannot carry");
            return;
        }
        // Each value: "6,," + the plug-in file + ",Corvane Opera plugin," + this tail.
        static constexpr std::pair<const char*, const char*> Types[] = {
            {"audio/mpeg", "mp3,mp2,|"},          {"video/mpeg", "mpg,mpeg,|"},
            {"video/quicktime", ",|"},            {"video/x-msvideo", "avi,|"},
            {"video/msvideo", "avi,|"},           {"video/x-ms-asf", "asf,|"},
            {"application/octet-stream", "exe,|"}, {"application/x-msdownload", "exe,|"},
            {"application/zip", "zip,|"},         {"application/gzip", "gz,|"},
            {"application/arj", "arj,|"},         {"application/rar", "rar,|"},
        };
        // pluginFolder must end in a separator. With "/o/plugins/" the audio/mpeg value becomes
        // "6,,/o/plugins/npcorvane.so,Corvane Opera plugin,mp3,mp2,|".
        const QString plugin = QString::fromStdString(pluginFolder + PluginFile);
        TIniFile::Values values;
        for (const auto& [type, tail] : Types)
            values.append({type, "6,," + plugin + ",Corvane Opera plugin," + tail});
        // Result is TIniFile's own report; all twelve values go in one call.
        written = TIniFile(QString::fromStdString(iniFile)).WriteStrings("File Types", values);
    });
    return written;
}

void TurnOperaIntegrationOn(const std::string& programFolder)
{
    Guarded("procedure TurnOperaIntegrationOn", [&] {
        const std::string opera = GetOperaPath();
        // Without an Opera folder in the hive, nothing is copied or written.
        if (opera.empty())
            return;
        const std::string plugins = OperaPluginFolder();
        CopyPluginTo(programFolder, plugins);
        for (const char* ini : {"Opera6.ini", "Opera.ini"}) {
            std::error_code error;
            // Only ini files that already exist are changed; none is created.
            if (fs::is_regular_file(opera + ini, error))
                WriteOperaFileTypes(opera + ini, plugins);
        }
    });
}

void TurnOperaIntegrationOff()
{
    Guarded("procedure TurnOperaIntegrationOff", [&] {
        if (const std::string folder = OperaPluginFolder(); !folder.empty())
            DeletePluginIn(folder);
    });
}

TIntegrationIcon UpdateBrowserIntegrationSettings(const std::string& programFolder)
{
    TIntegrationIcon icon = TIntegrationIcon::Unchanged;
    Guarded("procedure TForm_Main.UpdateBrowserIntegrationSettings", [&] {
        // The trailing separator lets the library names below be appended directly.
        const std::string folder = WithTrailingSeparator(programFolder);
        // Only an empty list gets the defaults, so a user's own list is never replaced.
        if (SettingsStore::ReadString("Options", "Extensions", "").empty())
            SettingsStore::WriteString("Options", "Extensions", DefaultExtensions);
        const bool enabled = Option("EnableBrowserIntegration");
        if (enabled) {
            if (Option("IntegrateWithInternetExplorer"))
                CallLibraryEntry(folder + "Webgrip.so", "DllRegisterServer");
            // The conditional is used only for its side effects: either the install step or the
            // removal step runs.
            Option("IntegrateWithNetscape") ? InstallNetscapeIntegration(folder) : RemoveNetscapePlugins();
            Option("IntegrateWithOpera") ? TurnOperaIntegrationOn(folder) : TurnOperaIntegrationOff();
            // The host program's path comes from the command folder of the layout for this folder,
            // not from the library folder itself.
            UpdateNativeHostManifests(Option("IntegrateWithChromium"), Option("IntegrateWithFirefox"),
                                      ProgramLayoutFor(folder).Commands + NativeHostProgram);
        } else {
            RemoveNetscapePlugins();
            TurnOperaIntegrationOff();
            RemoveNativeHostManifests();
        }
        // With ShowDisabledIcon off the icon stays Unchanged, whatever the integration state.
        if (Option("ShowDisabledIcon"))
            icon = enabled ? TIntegrationIcon::Enabled : TIntegrationIcon::Disabled;
    });
    return icon;
}

TIntegrationIcon InstallBrowserIntegrationAtStart(const std::string& programPath, const std::string& programFolder)
{
    TIntegrationIcon icon = TIntegrationIcon::Unchanged;
    Guarded("procedure InstallBrowserIntegrationAtStart", [&] {
        // Path is written before the libraries are registered by the update below, so they can
        // find the program.
        SettingsStore::WriteString("", "Path", programPath);
        icon = UpdateBrowserIntegrationSettings(programFolder);
        SettingsStore::CreateIERightClickEntry();
    });
    return icon;
}

void RunUninstall(const std::string& programFolder)
{
    Guarded("procedure UninstallCorvane", [&] {
        TurnOperaIntegrationOff();
        RemoveNetscapePlugins();
        // Unlike the other steps, this library path gets its separator added here, because the
        // caller's folder may lack one.
        CallLibraryEntry(WithTrailingSeparator(programFolder) + "Webgrip.so", "DllUnregisterServer");
        RemoveAutomationProtocols();
        RemoveNativeHostManifests();
    });
}
