#pragma once
#include <QString>

// Extracting a downloaded archive for the completion dialog and the Extract commands.
// The work runs on a worker thread (TZipExtraction) owned by the application, not by
// the window that asked: the window may close and be freed while it runs. The outcome
// is shown when it ends; a failure always as a failure.

// What happens after a successful extraction.
enum class TAfterExtract {
    ShowFolder,  // "File(s) extracted to:" and the folder
    OpenFolder,  // the folder opens with the desktop's handler
};

// Asks for a folder (starting beside the archive) and extracts into it. False when the
// user cancelled.
bool ChooseFolderAndExtract(const QString& archive, TAfterExtract after);
// Extracts into folder.
void ExtractArchive(const QString& archive, const QString& folder, TAfterExtract after);
// Extracts into a new private folder (0700) under the user's cache folder and then
// opens the setup program found there with the desktop's handler; it is never run by
// the program. False when no private folder could be made.
bool ExtractAndInstall(const QString& archive, const QString& setupName);
// Extractions still running; waits (real time) until none runs, at most timeoutMs.
int RunningExtractions();
bool WaitForExtractions(int timeoutMs);
