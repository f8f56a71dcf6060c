#pragma once
#include <QStringList>

// corvane config [NAME [VALUE]]: lists, reads or writes a setting of section Options.
// `corvane config --names` prints the names alone, one a line, for shell completion.
// Returns the exit status: 0, or 2 for a usage error (unknown name, bad value).
int RunConfigCommand(const QStringList& arguments);
