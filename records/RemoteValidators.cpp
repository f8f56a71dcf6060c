#include "records/RemoteValidators.h"

#include "records/Url.h"

#include <QLocale>

namespace {
// The text between the quotes: a tag that lost its quotes in a hand-edited record file
// is still the same tag.
QString OpaqueTag(const QString& etag)
{
    const bool quoted = etag.size() >= 2 && etag.front() == QLatin1Char('"') && etag.back() == QLatin1Char('"');
    return quoted ? etag.mid(1, etag.size() - 2) : etag;
}

bool IsStrongTag(const QString& etag)
{
    return !etag.isEmpty() && !etag.startsWith(QLatin1String("W/"));
}

// The Last-Modified time when it is at least a second older than its answer's Date.
// A record stored before dates were kept has no Date: its time is taken as it is.
QDateTime StableLastModified(const TRemoteValidators& validators)
{
    const QDateTime modified = ParseHttpDate(validators.LastModified);
    if (!modified.isValid() || validators.Date.isEmpty())
        return modified;
    const QDateTime date = ParseHttpDate(validators.Date);
    return date.isValid() && modified.secsTo(date) >= 1 ? modified : QDateTime();
}
}

QDateTime ParseHttpDate(const QString& text)
{
    static const char* const Formats[] = {
        "ddd, dd MMM yyyy hh:mm:ss 'GMT'", // IMF-fixdate
        "dddd, dd-MMM-yy hh:mm:ss 'GMT'",  // RFC 850
        "ddd MMM d hh:mm:ss yyyy",         // asctime, its day padded with a blank
    };
    const QString simple = text.simplified();
    const QLocale c = QLocale::c();
    for (const char* format : Formats) {
        QDateTime time = c.toDateTime(simple, QString::fromLatin1(format));
        if (!time.isValid())
            continue;
        time.setTimeSpec(Qt::UTC);
        // RFC 850's two-digit year: one more than 50 years ahead is in the past.
        if (time.date().year() < 2000 && simple.contains(QLatin1Char('-')))
            time = time.addYears(100);
        if (time > QDateTime::currentDateTimeUtc().addYears(50))
            time = time.addYears(-100);
        return time;
    }
    return {};
}

QString HttpDateText(const QDateTime& time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

QString ValidatorText(const QString& value)
{
    const QString text = value.trimmed();
    if (text.size() > MaxValidatorLength)
        return {};
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return {};
    }
    return text;
}

TRemoteValidators ValidatorsOf(const QByteArray& etag, const QByteArray& lastModified, const QByteArray& date)
{
    // Latin-1 keeps every byte as one character, so the same header reads the same.
    return {ValidatorText(QString::fromLatin1(etag)), ValidatorText(QString::fromLatin1(lastModified)),
            ValidatorText(QString::fromLatin1(date))};
}

bool RemoteFileChanged(const TRemoteValidators& stored, const TRemoteValidators& seen)
{
    const QDateTime storedModified = StableLastModified(stored);
    const QDateTime seenModified = StableLastModified(seen);
    if (storedModified.isValid() && seenModified.isValid())
        return storedModified != seenModified;
    if (IsStrongTag(stored.ETag) && IsStrongTag(seen.ETag))
        return OpaqueTag(stored.ETag) != OpaqueTag(seen.ETag);
    return false;
}

QString ValidatorHost(const TUrl& url)
{
    return url.Host.toLower() + QLatin1Char(':') + QString::number(url.Port);
}

const TRemoteValidators* FindValidators(const THostValidatorList& list, const QString& host)
{
    for (const THostValidators& entry : list) {
        if (entry.Host == host)
            return &entry.Validators;
    }
    return nullptr;
}
