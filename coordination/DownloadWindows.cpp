/*
 * Implements the credentials request a download hands to its host. The constructor copies the
 * asking slot's mirror URL and realm into the request, and the request then formats that server
 * for display and compares it with other requests. Answer stores the credentials with the site
 * manager and restarts each slot still waiting for that origin and realm; Cancel aborts those
 * slots instead.
 */
#include "coordination/DownloadWindows.h"

#include "coordination/DownloadSystem.h"
#include "engine/PartDownloadSlot.h"
#include "platform/base/Guard.h"
#include "records/SiteManager.h"

TAuthRequest::TAuthRequest(TDownloader* downloader, TPartDownloadSlot* slot)
    : RequestDownloader(downloader)
    , RequestSlot(slot)
    , RequestUrl(slot && slot->Mirror ? slot->Mirror->Url : TUrl())
    , RequestRealm(slot ? slot->Realm : QString())
{
}

QString TAuthRequest::Server() const
{
    const QString host = RequestUrl.Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + RequestUrl.Host + QLatin1Char(']')
                                                                     : RequestUrl.Host;
    return RequestUrl.Protocol + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(RequestUrl.Port);
}

bool TAuthRequest::SameServerAndRealm(const TAuthRequest& other) const
{
    return SameOrigin(RequestUrl, other.RequestUrl) && RequestRealm == other.RequestRealm;
}

void TAuthRequest::Answer(const QString& user, const QString& pass) const
{
    Guarded("procedure TForm_Auth.SpeedButton_OKClick(Sender: TObject)", [&] {
        SiteManager().SetUserPass(RequestUrl, RequestRealm, user, pass);
        // Drains the site manager's waiting slots until NextWaitingSlot returns null, passing
        // RequestDownloader for every slot it reaches.
        while (TPartDownloadSlot* slot = SiteManager().NextWaitingSlot(RequestUrl, RequestRealm)) {
            if (slot->Mirror) {
                slot->Mirror->Url.User = user;
                slot->Mirror->Url.Password = pass;
            }
            TDownloadSystem::SlotAuthenticated(RequestDownloader, slot);
        }
    });
}

void TAuthRequest::Cancel() const
{
    Guarded("procedure TForm_Auth.SpeedButton_CancelClick(Sender: TObject)", [&] {
        while (TPartDownloadSlot* slot = SiteManager().NextWaitingSlot(RequestUrl, RequestRealm))
            TDownloadSystem::AbortSlotAuthenticated(RequestDownloader, slot);
    });
}
