#pragma once
#include "platform/base/Paths.h"
#include "platform/base/ProgramLayout.h"

#include <string>

// Starting the program with the desktop session: the freedesktop autostart entry
// $XDG_CONFIG_HOME/autostart/corvane.desktop (~/.config when unset), and the Run
// value HKCU\Software\Microsoft\Windows\CurrentVersion\Run\Corvane the settings keep.
// On writes both for programPath; off removes both. False when a step failed (a
// program path the entry cannot carry, such as one with a line break, writes
// nothing).
bool SetLaunchOnStartup(bool on, const std::string& programPath = ProgramCommand());

// The autostart entry's file.
std::string AutostartEntryPath();
// The entry's text for programPath; "" when the path holds a line break or NUL.
std::string AutostartEntry(const std::string& programPath);
