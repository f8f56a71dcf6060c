#pragma once
#include <string>

// Where the program's parts lie. A build runs from build/bin with all of them beside
// it. An install keeps the commands in PREFIX/bin, the window program and the browser
// libraries in PREFIX/lib/corvane, and the shipped files in PREFIX/share/corvane.
// All folders come back with a trailing "/".
struct TProgramLayout {
    std::string Commands;  // corvane, corvane-native-host
    std::string Libraries; // corvane-gui, Webgrip.so, Nethelm.so, npcorvane.so
    std::string Shipped;   // Translations/, mirrors.lst, manual/, extension/
};

// The layout seen from an executable in executableFolder: installed when that is
// PREFIX/bin/ or PREFIX/lib/corvane/ and PREFIX/share/corvane/ is a folder, otherwise
// everything lies in executableFolder.
TProgramLayout ProgramLayoutFor(const std::string& executableFolder);
// The layout of the running executable.
TProgramLayout ProgramLayout();
// The `corvane` command of the running layout: what browsers, the desktop's autostart
// and the browser libraries start, even when the window program itself runs.
std::string ProgramCommand();
