/*
 * Parses a language file into header fields and a case-insensitive lookup from each body line to
 * the line after it. Bytes are decoded (UTF-8, else Latin-1, without a leading byte order mark)
 * and split into lines. The lines up to and including the first end-of-header marker feed
 * ReadHeaderLine, and the rest become BodyLines and FirstLine. HeaderOf cuts the bytes just after
 * the marker and parses only that part, so its body is empty. Translate only reads the two
 * containers.
 */
#include "ui/translation/Translation.h"

#include "platform/base/Guard.h"

#include <QFile>
#include <algorithm>
#include <QStringDecoder>

namespace {
const QString HeaderEnd = QStringLiteral("# FILE INFO END");

QString Decode(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // One invalid sequence anywhere makes the whole file be reread as Latin-1, never a mix of both
    // decodings.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    // A leading byte order mark would otherwise stay on the first line and keep it from matching.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Lines end in CR LF, LF or CR; a break at the very end starts no further line.
QStringList SplitLines(QString text)
{
    // Example: "a\r\nb\rc\n" becomes "a\nb\nc\n", splits into "a","b","c","", and the trailing
    // empty entry is dropped; blank lines inside stay, keeping each text next to its translation.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString TrimBlanks(const QString& text)
{
    qsizetype start = 0, end = text.size();
    // Every character at or below the space, control characters included, counts as blank, so a
    // translation line of blanks only is empty for Translate.
    while (start < end && text[start] <= QLatin1Char(' '))
        ++start;
    while (end > start && text[end - 1] <= QLatin1Char(' '))
        --end;
    return text.mid(start, end - start);
}
}

TTranslation::TTranslation(const QString& path)
{
    Guarded("constructor TTranslation.Create(FileName: string)", [&] {
        QFile file(path);
        // On a failed open nothing is assigned, leaving the empty default translation.
        if (file.open(QIODevice::ReadOnly))
            *this = FromBytes(file.readAll());
    });
}

TTranslation TTranslation::HeaderOf(const QString& path)
{
    TTranslation header;
    Guarded("function TTranslation.HeaderOf(FileName: string): TTranslation", [&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.readAll();
        const QByteArray end = HeaderEnd.toLatin1();
        // Scans raw bytes before any decoding and stops at the marker, so the rest of the file is
        // never split or decoded.
        for (qsizetype start = 0; start < bytes.size();) {
            qsizetype next = start;
            while (next < bytes.size() && bytes[next] != '\n' && bytes[next] != '\r')
                ++next;
            // next steps past one break character, so a CR LF pair yields the line and then an
            // empty one; trimming removes the break before the comparison.
            next = std::min(next + 1, bytes.size());
            const QByteArray line = bytes.mid(start, next - start).trimmed();
            // The marker is compared without letter case; with no marker anywhere the header stays
            // empty, Language included.
            if (line.size() == end.size() && line.compare(end, Qt::CaseInsensitive) == 0) {
                // The bytes up to the marker line's first break go through FromBytes, which finds
                // the marker again and leaves the body empty.
                header = FromBytes(bytes.left(next));
                return;
            }
            start = next;
        }
    });
    return header;
}

TTranslation TTranslation::FromBytes(const QByteArray& bytes)
{
    TTranslation translation;
    Guarded("function TTranslation.FromBytes: TTranslation", [&] {
        QStringList lines = SplitLines(Decode(bytes));
        // Here the marker must fill the whole line, letter case aside; without one, every line is
        // body and the header fields stay empty.
        const auto isEnd = [](const QString& line) { return line.compare(HeaderEnd, Qt::CaseInsensitive) == 0; };
        const auto end = std::find_if(lines.cbegin(), lines.cend(), isEnd);
        if (end != lines.cend()) {
            const qsizetype headerLines = end - lines.cbegin() + 1;
            // The marker line itself goes to ReadHeaderLine too, where no key matches it.
            for (qsizetype i = 0; i < headerLines; ++i)
                translation.ReadHeaderLine(lines[i]);
            lines.remove(0, headerLines);
        }
        translation.BodyLines = lines;
        // Going from the last line to the first, each insert overwrites with a smaller index, so a
        // repeated line maps to its first place: "Open","Öffnen","Open","Auf" give "open" → 0, and
        // "Open" translates to "Öffnen". Every line, translations included, is a key.
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            translation.FirstLine.insert(lines[i].toCaseFolded(), i);
    });
    return translation;
}

// "key=value" with the key in any letter case; blanks before the key are allowed.
void TTranslation::ReadHeaderLine(const QString& line)
{
    struct Key {
        QLatin1String Name;
        QString TTranslation::*Field;
    };
    static const Key Keys[] = {
        {QLatin1String("language="), &TTranslation::Language},
        {QLatin1String("author="), &TTranslation::Author},
        {QLatin1String("email="), &TTranslation::EMail},
        {QLatin1String("date="), &TTranslation::Date},
        {QLatin1String("comment="), &TTranslation::Comment},
    };
    // Only spaces and tabs are skipped before the key.
    qsizetype start = 0;
    while (start < line.size() && (line[start] == QLatin1Char(' ') || line[start] == QLatin1Char('\t')))
        ++start;
    const QStringView text = QStringView(line).mid(start);
    for (const Key& key : Keys) {
        // Keys are tested in table order, and a value is everything after "=", untrimmed; a key
        // repeated on a later line overwrites the earlier value.
        if (text.startsWith(key.Name, Qt::CaseInsensitive))
            this->*key.Field = text.mid(key.Name.size()).toString();
    }
    // The language name has always been read from the line's tenth character on,
    // whatever stands before the key; existing files and their names rely on it.
    if (text.startsWith(Keys[0].Name, Qt::CaseInsensitive))
        Language = line.mid(9);
}

QString TTranslation::Translate(const QString& text) const
{
    QString result = text;
    Guarded("function TTranslator.Translate(Text: string): string", [&] {
        if (text.isEmpty())
            return;
        // Case folding on both sides lets "OPEN" find the line "Open".
        const auto found = FirstLine.constFind(text.toCaseFolded());
        // A match on the last body line has no following line, so the text stays as it is.
        if (found == FirstLine.cend() || *found + 1 >= BodyLines.size())
            return;
        const QString translated = TrimBlanks(BodyLines[*found + 1]);
        if (!translated.isEmpty())
            result = translated;
    });
    return result;
}
