#pragma once

class TDownloadSystem;

// Pauses every download at once, as the program's end wants it: the queued records
// first (pausing a running one would start the next in the queue), then every active
// downloader, each of which saves its record as "Paused" before this returns.
void PauseEveryDownload(TDownloadSystem& system);
