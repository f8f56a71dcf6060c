#pragma once
#include <QString>

// Counts how often a folder is opened for listing (opendir, QDir::entryList), by any
// code of the process, through inotify: the folder's own open events, not those of
// the files in it.
class FolderScanCounter {
public:
    explicit FolderScanCounter(const QString& folder);
    ~FolderScanCounter();
    FolderScanCounter(const FolderScanCounter&) = delete;
    FolderScanCounter& operator=(const FolderScanCounter&) = delete;

    bool Watching() const { return watch >= 0; }
    // The listings since the counter was made or last reset.
    int Scans();
    void Reset() { Scans(); count = 0; }

private:
    int fd = -1;
    int watch = -1;
    int count = 0;
};
