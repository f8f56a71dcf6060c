#pragma once
#include <string>

// Where the browsers the plug-in serves keep their plug-ins, as their installers
// recorded it in the hive. Each is read afresh; every folder comes back with a
// trailing "/", and "" means the browser is not installed.

// HKLM\Software\Netscape\Netscape 6 (else \Netscape): CurrentVersion, then
// <version>\Main\Install Directory.
std::string GetNSPath();
// HKLM\SOFTWARE\Mozilla\Mozilla 1.0\Extensions: Plugins.
std::string GetMozillaPath();
// HKCU\Software\Opera Software: Last Directory, else the folder of Last CommandLine.
std::string GetOperaPath();
