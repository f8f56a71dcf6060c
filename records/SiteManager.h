#pragma once
#include "records/Url.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TPartDownloadSlot;

// Credentials for one server and realm, and the slots waiting for them (first in, first
// out). Url holds the server and, in its User and Password, the stored credentials.
struct TAuthInfo {
    TAuthInfo(const QString& url, const QString& realm) : Url(url), Realm(realm) {}

    TUrl Url;
    QString Realm;
    QList<TPartDownloadSlot*> WaitingSlots; // not owned
};

// The server credentials belong to: scheme, host and port. A password typed for a
// server over https is never sent to the same host over plain http or on another port.
// Host names are compared exactly, letter case included.
bool SameOrigin(const TUrl& a, const TUrl& b);

// The credentials typed while the program runs, by server (SameOrigin) and realm;
// nothing of it is stored on disk. Realms are compared exactly.
class TSiteManager {
public:
    // The last entry with url's server and this realm; else the first one with that
    // server, so credentials typed for one realm are tried for its other realms; else
    // none.
    TAuthInfo* FindAuthInfo(const TUrl& url, const QString& realm) const;

    // Queues slot behind the entry for url's server and exactly this realm, creating
    // that entry from url's text when there is none.
    void AddWaitingSlot(const TUrl& url, const QString& realm, TPartDownloadSlot* slot);
    // Takes the first slot waiting in the entry found; none when it has none.
    TPartDownloadSlot* NextWaitingSlot(const TUrl& url, const QString& realm);
    // Forgets slot wherever it waits: a slot that is freed must not be handed out later.
    void RemoveWaitingSlot(const TPartDownloadSlot* slot);
    // Some slot waits in the entry an answer for url's server and this realm would reach.
    bool HasWaitingSlots(const TUrl& url, const QString& realm) const;

    // Raised when RemoveWaitingSlot took a slot that was waiting: its download went
    // (aborted, deleted, done) without an answer.
    std::function<void()> OnWaitingSlotGone;

    // Updates the entry found; no effect when there is none.
    void SetUserPass(const TUrl& url, const QString& realm, const QString& user, const QString& pass);
    // The stored credentials of the entry found; empty when there is none.
    QString GetUser(const TUrl& url, const QString& realm) const;
    QString GetPass(const TUrl& url, const QString& realm) const;

    int Count() const { return int(Entries.size()); }

private:
    std::vector<std::unique_ptr<TAuthInfo>> Entries; // in order of creation, never removed
};

// The program's one credentials store.
TSiteManager& SiteManager();
