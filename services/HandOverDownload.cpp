/*
 * Bridges a handed-over text to the download system. CheckInstances filters the scheme and calls
 * back with the parsed URL. The callback builds the record, and adds the browser's referrer,
 * cookies, user agent and UTF-8 file name when a message came along.
 */
#include "services/HandOverDownload.h"

#include "coordination/DownloadSystem.h"
#include "platform/base/Guard.h"
#include "platform/instance/HandOverMessage.h"
#include "records/LocalDownloadinfo.h"
#include "services/InstanceManager.h"

bool AddHandedOverDownload(TDownloadSystem& system, const QString& text, const THandOverMessage* browser)
{
    bool added = false;
    Guarded("procedure TForm_Main.DoOnNewInstance(Sender: TObject)", [&] {
        added = CheckInstances(text, [&](const TUrl& url) {
            auto record = std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(url));
            // With no message, for the program's own argument or a plain hand-over, Browser stays
            // unset.
            if (browser)
                record->Browser = MakeBrowserRequest(url, browser->Referrer, browser->Cookies, browser->UserAgent,
                                                     QString::fromUtf8(browser->FileName));
            system.AddDownload(std::move(record), true);
        });
    });
    // Mirrors CheckInstances, which reports true once the scheme matched and the callback ran.
    return added;
}
