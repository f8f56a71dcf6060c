#pragma once
#include <QString>
#include <functional>

class TDownloadSystem;

// Moving the partial-downloads folder. A download's files are its record file
// `<temp>.dat` and every other `<temp>.*` beside it (part files, the join journal);
// each download moves whole: its other files first, its record file last. Within one
// file system a file is renamed (never over an existing one); across file systems it
// is copied, synced, and its original unlinked only once every file has its copy. Any
// failure puts back what was already moved, so no file is lost and no download ends up
// split over both folders.
struct TFolderMoveResult {
    bool Moved = false;
    QString Error;  // what went wrong, for the user; empty when moved
    int Files = 0;  // files moved
};

// Raised before each file is moved, with its current path (tests plant a fault here).
using TBeforeFileMove = std::function<void(const QString& source)>;

// Moves the files of every download found in oldFolder (every `*.dat` and its
// `<temp>.*`) into newFolder, created with its parents when missing. Other files of
// oldFolder stay where they are.
TFolderMoveResult MoveDownloadFiles(const QString& oldFolder, const QString& newFolder,
                                    const TBeforeFileMove& beforeFile = {});

// What the options dialog runs when the partial-downloads folder changed and the user
// wants the files moved: refused while a download is active; else the files move, every
// record the system holds in the old folder is pointed at the new one, and only then is
// PartialDownloadsDirectory stored as newFolder.
TFolderMoveResult MovePartialDownloadsFolder(TDownloadSystem& system, const QString& newFolder,
                                             const TBeforeFileMove& beforeFile = {});

// The same folder, whatever trailing "/" or "." components the texts carry.
bool SameFolder(const QString& a, const QString& b);
