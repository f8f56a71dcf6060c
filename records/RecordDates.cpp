#include "records/RecordDates.h"

#include "platform/base/DateTime.h"
#include "records/QtDateTime.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <vector>

namespace {
QString FourDigitYear(QString format)
{
    static const QRegularExpression years(QStringLiteral("y+"));
    return format.replace(years, QStringLiteral("yyyy"));
}

QString WithoutTimeZone(QString format)
{
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    return format.replace(zone, QStringLiteral(" ")).trimmed();
}
}

QString RecordDateTimeFormat(const QLocale& locale)
{
    // Every save of a record file formats two dates; the format is made once per locale.
    thread_local QLocale madeFor;
    thread_local QString format;
    if (format.isEmpty() || !(locale == madeFor)) {
        format = FourDigitYear(locale.dateFormat(QLocale::ShortFormat)) + QLatin1Char(' ')
            + WithoutTimeZone(locale.timeFormat(QLocale::LongFormat));
        madeFor = locale;
    }
    return format;
}

QString RecordDateTimeText(TDateTime value, const QLocale& locale)
{
    // Every save formats two dates, and formatting one costs more than the rest of the
    // save. The text shows whole seconds, so the texts made last are kept by the second
    // they show: the records saved in one second share them.
    struct TMadeText {
        QDate Date;
        QTime Time; // whole seconds
        QLocale Locale;
        QString Text;
    };
    thread_local TMadeText made[4];
    thread_local unsigned next = 0;
    const QDate date = ToQDate(value);
    if (!date.isValid())
        return QString();
    const QTime exact = ToQTime(value);
    const QTime time(exact.hour(), exact.minute(), exact.second());
    for (const TMadeText& entry : made)
        if (!entry.Text.isEmpty() && entry.Date == date && entry.Time == time && entry.Locale == locale)
            return entry.Text;
    TMadeText& entry = made[next++ % std::size(made)];
    entry = {date, time, locale, locale.toString(QDateTime(date, time, Qt::LocalTime), RecordDateTimeFormat(locale))};
    return entry.Text;
}

namespace {
// A number of at least min and at most max ASCII digits, taken off the front of text.
std::optional<int> TakeNumber(QStringView& text, int min, int max)
{
    int value = 0, digits = 0;
    while (digits < max && digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9')
        value = value * 10 + (text[digits++].unicode() - '0');
    if (digits < min)
        return std::nullopt;
    text = text.sliced(digits);
    return value;
}

bool TakeText(QStringView& text, QStringView expected, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive)
{
    if (expected.isEmpty() || !text.startsWith(expected, sensitivity))
        return false;
    text = text.sliced(expected.size());
    return true;
}

bool ValidTime(const DateTimeParts& parts)
{
    return parts.hour < 24 && parts.minute < 60 && parts.second < 60;
}

// The record date format taken apart once per locale, so that the dates of thousands
// of records are read without QLocale's parser and the time zone look-ups it makes for
// every date. It knows numbers, short month names, the am/pm text and literal text. A
// format with anything else (day names, long month names, two numbers with nothing
// between them, digits other than 0-9) is left to QLocale, and so is every text it
// cannot read: what it reads, QLocale reads the same. The text is local time as it
// stands (QLocale would move a time that a clock change skips; no record's clock shows
// one).
class TRecordDateReader {
public:
    explicit TRecordDateReader(const QLocale& locale);
    std::optional<DateTimeParts> Read(QStringView text) const;

private:
    enum TField { Literal, Day, Month, MonthName, Year, Hour, Minute, Second, AmPm };
    struct TToken {
        TField Field;
        QString Text; // a literal's
    };
    // The field of a run of one letter: Literal for no field, none for a field this
    // reader does not know.
    static std::optional<TField> FieldOf(QChar letter, qsizetype run);
    static bool IsNumber(TField field) { return field != Literal && field != MonthName && field != AmPm; }
    bool Compile(const QString& format);
    void AddLiteral(QStringView text);
    std::optional<int> TakeMonthName(QStringView& text) const;

    std::vector<TToken> m_tokens;
    std::array<QString, 12> m_shortMonths, m_standaloneMonths;
    QString m_am, m_pm;
    bool m_twelveHours = false;
    bool m_compiled = false;
};

TRecordDateReader::TRecordDateReader(const QLocale& locale)
{
    if (locale.zeroDigit() != QLatin1String("0"))
        return;
    for (int month = 0; month < 12; ++month) {
        m_shortMonths[month] = locale.monthName(month + 1, QLocale::ShortFormat);
        m_standaloneMonths[month] = locale.standaloneMonthName(month + 1, QLocale::ShortFormat);
    }
    m_am = locale.amText();
    m_pm = locale.pmText();
    m_compiled = Compile(RecordDateTimeFormat(locale));
}

std::optional<TRecordDateReader::TField> TRecordDateReader::FieldOf(QChar letter, qsizetype run)
{
    switch (letter.unicode()) {
    case 'd': return run <= 2 ? std::optional(Day) : std::nullopt;
    case 'M': return run <= 2 ? std::optional(Month) : run == 3 ? std::optional(MonthName) : std::nullopt;
    case 'y': return run == 4 ? std::optional(Year) : std::nullopt;
    case 'h': case 'H': return run <= 2 ? std::optional(Hour) : std::nullopt;
    case 'm': return run <= 2 ? std::optional(Minute) : std::nullopt;
    case 's': return run <= 2 ? std::optional(Second) : std::nullopt;
    case 'A': case 'a': return AmPm;
    case 'z': case 't': return std::nullopt;
    default: return Literal;
    }
}

void TRecordDateReader::AddLiteral(QStringView text)
{
    if (m_tokens.empty() || m_tokens.back().Field != Literal)
        m_tokens.push_back({Literal, QString()});
    m_tokens.back().Text += text;
}

bool TRecordDateReader::Compile(const QString& format)
{
    bool hours24 = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar letter = format[i];
        if (letter == u'\'') {
            const qsizetype close = format.indexOf(u'\'', i + 1);
            if (close < 0)
                return false;
            AddLiteral(close == i + 1 ? QStringView(u"'") : QStringView(format).sliced(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == letter)
            ++run;
        const std::optional<TField> field = FieldOf(letter, run);
        if (!field || (*field == AmPm && run > 1))
            return false;
        if (*field == Literal) {
            AddLiteral(QStringView(format).sliced(i, run));
            i += run;
            continue;
        }
        if (*field == AmPm && i + 1 < format.size() && (format[i + 1] == u'P' || format[i + 1] == u'p'))
            ++run; // "AP" and "ap" as well as "A" and "a"
        if (IsNumber(*field) && !m_tokens.empty() && IsNumber(m_tokens.back().Field))
            return false;
        hours24 = hours24 || letter == u'H';
        m_tokens.push_back({*field, QString()});
        i += run;
    }
    m_twelveHours = std::any_of(m_tokens.begin(), m_tokens.end(), [](const TToken& t) { return t.Field == AmPm; });
    return !(m_twelveHours && hours24); // "H" beside an am/pm text QLocale reads its own way
}

std::optional<int> TRecordDateReader::TakeMonthName(QStringView& text) const
{
    for (int month = 0; month < 12; ++month) {
        if (TakeText(text, m_shortMonths[month], Qt::CaseInsensitive)
            || TakeText(text, m_standaloneMonths[month], Qt::CaseInsensitive))
            return month + 1;
    }
    return std::nullopt;
}

std::optional<DateTimeParts> TRecordDateReader::Read(QStringView text) const
{
    if (!m_compiled)
        return std::nullopt;
    DateTimeParts parts;
    std::optional<bool> pm;
    for (const TToken& token : m_tokens) {
        std::optional<int> number;
        switch (token.Field) {
        case Literal:
            if (!TakeText(text, token.Text))
                return std::nullopt;
            continue;
        case AmPm:
            if (TakeText(text, m_am, Qt::CaseInsensitive))
                pm = false;
            else if (TakeText(text, m_pm, Qt::CaseInsensitive))
                pm = true;
            else
                return std::nullopt;
            continue;
        case MonthName: number = TakeMonthName(text); break;
        case Year: number = TakeNumber(text, 4, 4); break;
        default: number = TakeNumber(text, 1, 2); break;
        }
        if (!number)
            return std::nullopt;
        switch (token.Field) {
        case Day: parts.day = *number; break;
        case Month: case MonthName: parts.month = *number; break;
        case Year: parts.year = *number; break;
        case Hour: parts.hour = *number; break;
        case Minute: parts.minute = *number; break;
        case Second: parts.second = *number; break;
        default: break;
        }
    }
    if (!text.isEmpty() || m_twelveHours != pm.has_value())
        return std::nullopt;
    if (pm) {
        if (parts.hour < 1 || parts.hour > 12)
            return std::nullopt;
        parts.hour = parts.hour % 12 + (*pm ? 12 : 0);
    }
    if (!ValidDate(parts.year, parts.month, parts.day) || !ValidTime(parts))
        return std::nullopt;
    return parts;
}

// "yyyy-MM-ddTHH:mm:ss" with or without ".zzz", the ISO 8601 form records are written
// in by hand; with a time zone or any other form QDateTime reads it.
std::optional<DateTimeParts> ReadPlainIsoDateTime(QStringView text)
{
    static constexpr QStringView Form = u"dddd-dd-ddTdd:dd:dd.ddd";
    if (text.size() != 19 && text.size() != 23)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= u'0' && text[i] <= u'9';
        if (Form[i] == u'd' ? !digit : text[i] != Form[i])
            return std::nullopt;
    }
    const auto number = [&](qsizetype at, int digits) {
        QStringView field = text.sliced(at, digits);
        return *TakeNumber(field, digits, digits);
    };
    const DateTimeParts parts{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2),
                              text.size() == 23 ? number(20, 3) : 0};
    if (!ValidDate(parts.year, parts.month, parts.day) || !ValidTime(parts))
        return std::nullopt;
    return parts;
}

const TRecordDateReader& RecordDateReader(const QLocale& locale)
{
    thread_local QLocale madeFor;
    thread_local std::optional<TRecordDateReader> reader;
    if (!reader || !(locale == madeFor)) {
        reader.emplace(locale);
        madeFor = locale;
    }
    return *reader;
}
}

std::optional<TDateTime> ParseRecordDateTime(const QString& text, const QLocale& locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    std::optional<DateTimeParts> parts = RecordDateReader(locale).Read(trimmed);
    if (!parts)
        parts = ReadPlainIsoDateTime(trimmed);
    if (parts)
        return EncodeDateTime(*parts);
    QDateTime moment = locale.toDateTime(trimmed, RecordDateTimeFormat(locale));
    if (!moment.isValid())
        moment = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    return FromQDateTime(moment);
}
