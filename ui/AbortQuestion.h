#pragma once

// "Are you sure you want to abort the download?", asked before the progress window or a
// tray icon aborts a download. The question runs a nested event loop: whoever asks
// finds its downloader again after a Yes, since the download may have ended meanwhile.
bool ConfirmAbortDownload();
