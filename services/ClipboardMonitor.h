#pragma once
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class TDownloadSystem;

// Where the monitor reads the clipboard's text; tests feed their own.
class IClipboardText {
public:
    virtual ~IClipboardText() = default;
    // The clipboard's plain text; none when it holds no text or cannot be read now.
    virtual std::optional<QString> Text() = 0;
};

// Turns newly copied text that names a file of an interesting type into a download:
// once a second the clipboard's text is compared with the last text seen, and a new
// http, https or ftp URL whose file name has an extension the Extensions masks match
// is added to the download system. Text already there at creation is never taken;
// copying the same text twice adds it once (A, B, A adds A twice).
//
// Where a window without focus cannot read the clipboard (Wayland), the poll finds no
// text; the main window calls CheckNow when it is activated instead.
class TMonitorClipboard {
public:
    // Created disabled.
    TMonitorClipboard(TDownloadSystem& system, std::unique_ptr<IClipboardText> clipboard);

    void Enable();
    void Disable();
    bool Enabled() const { return Timer.isActive(); }
    // The check the poll runs; public so tests call it without waiting.
    void OnTimer();
    // The same check at once, when enabled (the main window calls it on activation).
    void CheckNow();

    // The clipboard text seen last.
    QString LastText;

    static constexpr int PollIntervalMs = 1000;
    // Longer text is no URL anyone copied: it is remembered but not parsed.
    static constexpr qsizetype MaxUrlTextLength = 64 * 1024;

private:
    TDownloadSystem& System;
    std::unique_ptr<IClipboardText> Clipboard;
    QTimer Timer;
};
