/*
 * Builds, checks and stores what the browser sent along with a link. MakeBrowserRequest cleans
 * each field and drops the whole request when it has no origin or nothing usable.
 * ReadStoredBrowserRequest rebuilds a request from a record's keys for the record's URL, and
 * AppendStoredBrowserRequest writes the three header keys back. AppliesTo compares origins, so the
 * fields follow only a URL with the same lower-cased scheme and host.
 */
#include "records/BrowserRequest.h"

#include "records/StoredRecord.h"

#include <algorithm>

QString BrowserOrigin(const TUrl& url)
{
    if (url.Host.isEmpty())
        return {};
    return url.Protocol.toLower() + QStringLiteral("://") + url.Host.toLower();
}

bool TBrowserRequest::AppliesTo(const TUrl& url) const
{
    // An empty Origin never matches, not even a URL whose host is empty too.
    return !Origin.isEmpty() && BrowserOrigin(url) == Origin;
}

QString SafeSuggestedFileName(const QString& name)
{
    // Both separators count: "dir/sub\\file.zip" keeps "file.zip".
    QString last = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    // Control characters go before trimming, so " .. \n" becomes ".." and is refused.
    last.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    last = last.trimmed();
    if (last == QLatin1String(".") || last == QLatin1String(".."))
        return {};
    return last;
}

namespace {
bool SafeForHeader(const QByteArray& text)
{
    return std::none_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x20 || c == 0x7f; });
}

QByteArray HeaderValue(const QByteArray& text)
{
    // A field with any control character is dropped whole rather than cleaned. Otherwise only the
    // surrounding whitespace is removed.
    return SafeForHeader(text) ? text.trimmed() : QByteArray();
}

const QString StoredKeys[] = {QStringLiteral("Referer"), QStringLiteral("Cookie"), QStringLiteral("UserAgent")};
}

std::shared_ptr<const TBrowserRequest> MakeBrowserRequest(const TUrl& url, const QByteArray& referrer,
                                                          const QByteArray& cookies, const QByteArray& userAgent,
                                                          const QString& fileName)
{
    auto request = std::make_shared<TBrowserRequest>();
    request->Origin = BrowserOrigin(url);
    request->Referrer = HeaderValue(referrer);
    request->Cookies = HeaderValue(cookies);
    request->UserAgent = HeaderValue(userAgent);
    request->FileName = SafeSuggestedFileName(fileName);
    // A file name alone is enough to keep the request, but without an origin nothing is kept.
    if (request->Origin.isEmpty() || (request->Empty() && request->FileName.isEmpty()))
        return nullptr;
    return request;
}

std::shared_ptr<const TBrowserRequest> ReadStoredBrowserRequest(const TIniContent& content, const TUrl* url)
{
    if (!url)
        return nullptr;
    // Stored text goes back to UTF-8 bytes, matching the fromUtf8 used when writing.
    const auto text = [&](int i) { return RecordText(content, StoredKeys[i]).toUtf8(); };
    // No file name is stored, so a stored request survives only with at least one header field.
    auto request = MakeBrowserRequest(*url, text(0), text(1), text(2), QString());
    return request && !request->Empty() ? request : nullptr;
}

void AppendStoredBrowserRequest(TIniContent::Values& values, const TBrowserRequest* request,
                                const TIniContent& current)
{
    const QByteArray fields[] = {request ? request->Referrer : QByteArray(), request ? request->Cookies : QByteArray(),
                                 request ? request->UserAgent : QByteArray()};
    // Whether the record already holds any of the keys decides if empty values must be written
    // over them.
    const bool stored = std::any_of(std::begin(StoredKeys), std::end(StoredKeys),
                                    [&](const QString& key) { return !RecordText(current, key).isEmpty(); });
    if ((!request || request->Empty()) && !stored)
        return; // records without them keep their keys as they were
    // All three keys are written together, empty ones included, so a field that went away
    // overwrites its old value.
    for (int i = 0; i < 3; ++i)
        values.append({StoredKeys[i], QString::fromUtf8(fields[i])});
}
