#pragma once
#include <QString>

// `corvane` with no command or with a URL: hands the URL to a running instance, or
// checks that there is a display and execs corvane-gui, which lies beside this
// program, with the same arguments. Returns only when nothing was exec'd.
int LaunchWindow(const QString& argument, char** argv);

// `corvane /uninstall`: takes the browser integration out, unless a running instance
// takes the argument (and ignores it). Needs no display.
int UninstallIntegration();
