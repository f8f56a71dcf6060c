#pragma once
#include <QString>
#include <QStringList>
#include <vector>
#include <string>

// A stand-in for the corvane program: the test executable argv_recorder writes the
// argument vector it was started with to $CORVANE_ARGV_RECORD (NUL after each
// argument, file replaced atomically), so a test sees exactly what a hand-over passed.
QString ArgvRecorderPath();
// Waits up to timeoutMs for the record and returns the arguments; empty when none came.
std::vector<std::string> WaitForRecordedArgv(const QString& recordFile, int timeoutMs = 5000);
