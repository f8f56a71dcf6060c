#pragma once
#include <QDateTime>

class TDownloadSystem;

// Start-up tidying of the partial-downloads folder, once the download system has
// loaded its records and before anything runs:
// 1. Records that cannot come to anything leave the program (through RemoveDownload,
//    with their files): one without a local file name; a "Done" one whose file is
//    gone, when RemoveUnexistingFilesFromList is on; of two records saving to one
//    file, the one with fewer bytes done (never a "Done" one). A record whose ".0"
//    is missing stays: that part counts as empty.
// 2. Files named like our part files (eight of 0-9 and A-Y, a dot, digits) whose
//    record file is gone are deleted, and so are our record files' temporary twins
//    ("<name>.dat.tmp-XXXXXX", left by an interrupted write) from before
//    lockTakenAt, the moment this process became the one instance. Nothing else in
//    the folder is touched: the user may have chosen a folder of their own files.
void CleanUpTempDirectory(TDownloadSystem& system, const QDateTime& lockTakenAt);
