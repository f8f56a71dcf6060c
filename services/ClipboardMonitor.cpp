/*
 * Polls the clipboard through an IClipboardText and turns newly copied download URLs into records
 * in the download system. The constructor wires the timer to OnTimer and seeds LastText with the
 * text present at creation. Enable and Disable only start and stop the timer, and CheckNow runs
 * the same check only while it runs. Each check compares the text with LastText and remembers new
 * text before any filtering. It parses the text only when it is short enough.
 */
#include "services/ClipboardMonitor.h"

#include "coordination/DownloadSystem.h"
#include "platform/base/Guard.h"
#include "records/LocalDownloadinfo.h"
#include "records/SettingsFunctions.h"


namespace {
bool IsWantedUrl(const TUrl& url)
{
    const bool scheme = url.Protocol == QLatin1String("http") || url.Protocol == QLatin1String("https") ||
                        url.Protocol == QLatin1String("ftp");
    return scheme && !url.FileName.isEmpty() && ValidExtension(url.Extension);
}
}

TMonitorClipboard::TMonitorClipboard(TDownloadSystem& system, std::unique_ptr<IClipboardText> clipboard)
    : System(system)
    , Clipboard(std::move(clipboard))
{
    Guarded("constructor TMonitorClipboard.Create", [&] {
        Timer.setInterval(PollIntervalMs);
        QObject::connect(&Timer, &QTimer::timeout, &Timer, [this] { OnTimer(); });
        // Seeding with the current text makes the first poll see no change, so whatever was
        // already copied is not taken.
        LastText = Clipboard->Text().value_or(QString());
    });
}

void TMonitorClipboard::Enable()
{
    Guarded("procedure TMonitorClipboard.Enable", [&] { Timer.start(); });
}

void TMonitorClipboard::Disable()
{
    Guarded("procedure TMonitorClipboard.Disable", [&] { Timer.stop(); });
}

void TMonitorClipboard::CheckNow()
{
    // While disabled this does nothing, so activating the window then adds nothing.
    if (Enabled())
        OnTimer();
}

void TMonitorClipboard::OnTimer()
{
    Guarded("procedure TMonitorClipboard.OnTimer(Sender : TObject)", [&] {
        const std::optional<QString> text = Clipboard->Text();
        // An unreadable clipboard leaves LastText as it was, so A, unreadable, A still adds A only
        // once.
        if (!text || *text == LastText)
            return;
        // Stored before the length test, so an oversized text is rejected once and not re-examined
        // on every poll.
        LastText = *text;
        if (text->size() > MaxUrlTextLength)
            return;
        // Trimmed, so a newline or spaces copied along with the URL do not spoil the parse.
        auto url = std::make_unique<TUrl>(text->trimmed());
        if (IsWantedUrl(*url))
            System.AddDownload(std::make_unique<TLocalDownloadinfo>(std::move(url)), true);
    });
}
