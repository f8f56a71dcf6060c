#include "records/StoredRecord.h"

#include "platform/base/Guard.h"
#include "records/RecordDates.h"

#include <limits>

QString SingleLine(QString text)
{
    for (QChar& c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.isNull())
            c = QLatin1Char(' ');
    }
    return text;
}

QString RecordText(const TIniContent& content, const QString& key)
{
    return content.ReadString(RecordFileSection(), key, QString());
}

qint64 RecordNumberOr(const TIniContent& content, const QString& key, qint64 minimum, qint64 maximum, qint64 fallback)
{
    bool ok = false;
    const qint64 value = RecordText(content, key).trimmed().toLongLong(&ok);
    return ok && value >= minimum && value <= maximum ? value : fallback;
}

namespace {
QString DateText(const std::optional<TDateTime>& value)
{
    return value ? RecordDateTimeText(*value) : QString();
}
}

QString RecordFileSection()
{
    return QStringLiteral("Options");
}

TStoredRecord ReadStoredRecord(const TIniContent& content)
{
    TStoredRecord record;
    Guarded("function ReadStoredRecord(Content: TIniContent): TStoredRecord", [&] {
        record.Url = RecordText(content, QStringLiteral("URL"));
        record.LocalFileName = RecordText(content, QStringLiteral("LocalFileName"));
        record.Status = RecordText(content, QStringLiteral("Status"));
        constexpr qint64 MaxSize = std::numeric_limits<qint64>::max(), MaxParts = std::numeric_limits<int>::max();
        record.FileSize = RecordNumberOr(content, QStringLiteral("FileSize"), -1, MaxSize, 0);
        record.NumOfParts = int(RecordNumberOr(content, QStringLiteral("NumOfParts"), -1, MaxParts, -1));
        record.Category = RecordText(content, QStringLiteral("Category"));
        record.LastActivity = ParseRecordDateTime(RecordText(content, QStringLiteral("LastActivity")));
        record.Created = ParseRecordDateTime(RecordText(content, QStringLiteral("Created")));
        record.Description = RecordText(content, QStringLiteral("Description"));
        record.ResumeOff = RecordNumberOr(content, QStringLiteral("ResumeOff"), 0, 1, 0) == 1;
    });
    return record;
}

TIniContent::Values StoredRecordValues(const TStoredRecord& record)
{
    TIniContent::Values values{
        {QStringLiteral("URL"), SingleLine(record.Url)},
        {QStringLiteral("LocalFileName"), SingleLine(record.LocalFileName)},
        {QStringLiteral("Status"), SingleLine(record.Status)},
        {QStringLiteral("FileSize"), QString::number(record.FileSize)},
        {QStringLiteral("NumOfParts"), QString::number(record.NumOfParts)},
        {QStringLiteral("Category"), SingleLine(record.Category)},
        {QStringLiteral("LastActivity"), DateText(record.LastActivity)},
        {QStringLiteral("Created"), DateText(record.Created)},
        {QStringLiteral("Description"), SingleLine(record.Description)},
    };
    // Written only once set (it is never cleared), so other records keep their nine keys.
    if (record.ResumeOff)
        values.append({QStringLiteral("ResumeOff"), QStringLiteral("1")});
    return values;
}
