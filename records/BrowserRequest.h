#pragma once
#include "platform/ini/IniContent.h"
#include "records/Url.h"

#include <QByteArray>
#include <QString>
#include <memory>

// What the browser knew about a link it handed over: the page it came from, its
// cookies for the link's site, its user agent and the name it would save the file as.
// The engine sends them only on requests to the site the browser named (the same
// scheme and host as Origin): never to a mirror, never to another host a redirect
// leads to, and never from https down to http. They are secrets of the user's
// session: nothing shows or logs them.
struct TBrowserRequest {
    // The handed-over URL's scheme and host, lower case: "https://example.org".
    QString Origin;
    QByteArray Referrer;
    QByteArray Cookies;
    QByteArray UserAgent;
    QString FileName;

    // True when the browser sent nothing the engine would send.
    bool Empty() const { return Referrer.isEmpty() && Cookies.isEmpty() && UserAgent.isEmpty(); }
    // True when a request to url may carry the fields.
    bool AppliesTo(const TUrl& url) const;
};

// "scheme://host" of url, lower case; empty for a URL without a host.
QString BrowserOrigin(const TUrl& url);

// The file name as the browser suggested it, made safe for a name in a folder: only
// its last path component, without control characters; empty when nothing usable is
// left ("", ".", "..").
QString SafeSuggestedFileName(const QString& name);

// What a hand-over brought for url; fields holding control characters (which would
// break a request line) are dropped. None when nothing usable is left.
std::shared_ptr<const TBrowserRequest> MakeBrowserRequest(const TUrl& url, const QByteArray& referrer,
                                                          const QByteArray& cookies, const QByteArray& userAgent,
                                                          const QString& fileName);

// In a record file: the keys Referer, Cookie and UserAgent, kept only while the download
// may still need them (it is not done), so a resume after a restart sends them again.
// The record file is owner-only. A record whose keys were written gets them written
// empty once there is nothing to keep.
std::shared_ptr<const TBrowserRequest> ReadStoredBrowserRequest(const TIniContent& content, const TUrl* url);
void AppendStoredBrowserRequest(TIniContent::Values& values, const TBrowserRequest* request,
                                const TIniContent& current);
