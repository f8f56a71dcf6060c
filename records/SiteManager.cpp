/*
 * Keeps credentials and waiting download slots in a list of entries matched by origin and realm,
 * and every lookup walks that list through FindAuthInfo in creation order. Entries are created
 * only by AddWaitingSlot, while NextWaitingSlot and RemoveWaitingSlot take slots out of their
 * first-in, first-out queues.
 */
#include "records/SiteManager.h"

#include "platform/base/Guard.h"

bool SameOrigin(const TUrl& a, const TUrl& b)
{
    return a.Host == b.Host && a.Port == b.Port && a.Protocol == b.Protocol;
}

TAuthInfo* TSiteManager::FindAuthInfo(const TUrl& url, const QString& realm) const
{
    TAuthInfo* result = nullptr;
    // The first same-origin entry is kept as a fallback, and each later exact realm match replaces
    // it: with entries for realms x, y, y in that order, realm y finds the second y and realm z
    // finds x.
    Guarded("function TSiteManager.FindAuthInfo(Host, Realm: string): TAuthInfo", [&] {
        for (const auto& entry : Entries) {
            if (!SameOrigin(entry->Url, url))
                continue;
            if (entry->Realm == realm || !result)
                result = entry.get();
        }
    });
    return result;
}

void TSiteManager::AddWaitingSlot(const TUrl& url, const QString& realm, TPartDownloadSlot* slot)
{
    Guarded("procedure TSiteManager.AddWaitingSlot(Url: TUrl; Realm: string; Slot: TPartDownloadSlot)", [&] {
        TAuthInfo* entry = FindAuthInfo(url, realm);
        // A fallback entry of another realm is not queued on; the slot gets an entry of its own
        // realm, so a later lookup with that realm reaches it.
        if (!entry || entry->Realm != realm) {
            Entries.push_back(std::make_unique<TAuthInfo>(url.Url, realm));
            entry = Entries.back().get();
        }
        entry->WaitingSlots.append(slot);
    });
}

TPartDownloadSlot* TSiteManager::NextWaitingSlot(const TUrl& url, const QString& realm)
{
    TPartDownloadSlot* slot = nullptr;
    Guarded("function TSiteManager.NextWaitingSlot(Url: TUrl; Realm: string): TPartDownloadSlot", [&] {
        TAuthInfo* entry = FindAuthInfo(url, realm);
        if (entry && !entry->WaitingSlots.isEmpty())
            slot = entry->WaitingSlots.takeFirst();
    });
    return slot;
}

void TSiteManager::RemoveWaitingSlot(const TPartDownloadSlot* slot)
{
    Guarded("procedure TSiteManager.RemoveWaitingSlot(Slot: TPartDownloadSlot)", [&] {
        qsizetype removed = 0;
        // removeAll returns how many it took, so the callback fires at most once per call, and
        // only when the slot was waiting somewhere.
        for (const auto& entry : Entries)
            removed += entry->WaitingSlots.removeAll(slot);
        if (removed && OnWaitingSlotGone)
            OnWaitingSlotGone();
    });
}

bool TSiteManager::HasWaitingSlots(const TUrl& url, const QString& realm) const
{
    const TAuthInfo* entry = FindAuthInfo(url, realm);
    return entry && !entry->WaitingSlots.isEmpty();
}

void TSiteManager::SetUserPass(const TUrl& url, const QString& realm, const QString& user, const QString& pass)
{
    Guarded("procedure TSiteManager.SetUserPass(Url: TUrl; Realm, User, Pass: string)", [&] {
        if (TAuthInfo* entry = FindAuthInfo(url, realm)) {
            entry->Url.User = user;
            entry->Url.Password = pass;
        }
    });
}

QString TSiteManager::GetUser(const TUrl& url, const QString& realm) const
{
    const TAuthInfo* entry = FindAuthInfo(url, realm);
    return entry ? entry->Url.User : QString();
}

QString TSiteManager::GetPass(const TUrl& url, const QString& realm) const
{
    const TAuthInfo* entry = FindAuthInfo(url, realm);
    return entry ? entry->Url.Password : QString();
}

TSiteManager& SiteManager()
{
    static TSiteManager instance;
    return instance;
}
