#pragma once

class TDownloadSystem;
class TLocalDownloadinfo;

// Marks a waiting record (queued or scheduled, no downloader) "Paused" and saves it.
void MarkPaused(TLocalDownloadinfo* record);
// Pauses every active downloader; each saves its record as "Paused" before this
// returns.
void PauseActiveDownloaders(TDownloadSystem& system);

// Pauses every download at once, as the program's end wants it: the queued records
// first (pausing a running one would start the next in the queue), then every active
// downloader.
void PauseEveryDownload(TDownloadSystem& system);
