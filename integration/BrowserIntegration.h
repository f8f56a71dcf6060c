#pragma once
#include "platform/base/Paths.h"
#include "platform/base/ProgramLayout.h"

#include <string>

// Installs and removes the program's browser integration: registers the helper
// object (Webgrip.so) and the protocol handler (Nethelm.so), enters the handler for
// http and ftp, copies the plug-in (npcorvane.so) into the plug-in folders of the
// browsers the hive knows, and enters Opera's file types for it. For today's browsers
// it writes the native-messaging host manifests of Chromium, Chrome and Firefox
// (NativeHostManifests.h), switched by IntegrateWithChromium and IntegrateWithFirefox.
//
// The libraries are taken from programFolder (the folder they were built or installed
// into, ProgramLayout().Libraries, with a trailing "/"); browser folders come only from the hive (BrowserLocations.h), so
// nothing outside the hive, the program folder and those folders is touched. Every
// step catches its own failures and the sequence goes on; a second run with the same
// settings changes nothing. A plug-in file already in a browser folder is never
// replaced.

// What the tray icon should show after an update.
enum class TIntegrationIcon {
    Unchanged, // ShowDisabledIcon is off
    Enabled,   // first image: integration on
    Disabled,  // second image: integration off
};

// Applies the integration settings (Options\EnableBrowserIntegration,
// IntegrateWithInternetExplorer, IntegrateWithNetscape, IntegrateWithOpera,
// IntegrateWithChromium, IntegrateWithFirefox, ShowDisabledIcon; an empty Extensions gets the default list). Called at every
// start and after the options dialog's OK; the caller refreshes the tray icon.
TIntegrationIcon UpdateBrowserIntegrationSettings(const std::string& programFolder = ProgramLayout().Libraries);

// Everything the program does for its integration while it starts: its own path as
// Path (for the libraries), UpdateBrowserIntegrationSettings, and the context-menu
// entry. programPath is the program file the libraries start.
TIntegrationIcon InstallBrowserIntegrationAtStart(const std::string& programPath = ProgramCommand(),
                                                  const std::string& programFolder = ProgramLayout().Libraries);

// "/uninstall" (first instance only): takes the plug-in out of Opera's and the
// Netscape-family folders, unregisters the helper object, and removes the
// automation-protocol entries while they still name our handler, and removes the
// native-messaging host manifests. The handler's own
// registration, Opera's file types and the program's settings stay.
void RunUninstall(const std::string& programFolder = ProgramLayout().Libraries);

// The steps on their own (the options dialog and tests use them).
void InstallNetscapeIntegration(const std::string& programFolder);
void RemoveNetscapePlugins();
void TurnOperaIntegrationOn(const std::string& programFolder);
void TurnOperaIntegrationOff();
// Sets the twelve file types in iniFile's "File Types" to the plug-in in
// pluginFolder. False, and nothing written, when the folder holds a character the
// value's own syntax uses (",", "|") or a line break.
bool WriteOperaFileTypes(const std::string& iniFile, const std::string& pluginFolder);
