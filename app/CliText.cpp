/*
 * Makes text safe to print on a terminal and writes it out. PrintableText walks the text once. It
 * drops C0 controls other than tab, DEL and C1 controls, and hands each ESC or CSI introducer to
 * SkipEscape, which returns where to resume past the whole sequence. The Print functions filter
 * through it, add line ends and pass everything to one fwrite and fflush on stdout or stderr.
 * PartCount and Duration word the counts and times used in status lines.
 */
#include "app/CliText.h"

#include <QStringList>
#include <cstdio>

namespace {
bool IsControl(char16_t c)
{
    // The newline counts as a control here, so text with several lines must be split before
    // filtering, as WriteLines does; otherwise its lines run together.
    return (c < 0x20 && c != u'\t') || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

// Skips an escape sequence starting at text[i] (ESC or CSI); returns the index after it.
qsizetype SkipEscape(QStringView text, qsizetype i)
{
    const char16_t first = text[i].unicode();
    qsizetype j = i + 1;
    // The 8-bit CSI is itself the introducer, so its parameters start at once; a 7-bit ESC needs
    // the next character to tell CSI, OSC or a two-character sequence apart.
    bool csi = first == 0x9B;
    if (!csi && j < text.size()) {
        const char16_t next = text[j].unicode();
        if (next == u'[') {
            csi = true;
            ++j;
        } else if (next == u']') { // operating-system command: up to BEL or ST
            for (++j; j < text.size(); ++j) {
                if (text[j] == QChar(0x07))
                    return j + 1;
                if (text[j] == QChar(0x1B) && j + 1 < text.size() && text[j + 1] == u'\\')
                    return j + 2;
            }
            // An OSC without BEL or ST swallows the rest of the text.
            return j;
        } else {
            // ESC with any other character, such as ESC c, is dropped as a pair.
            return j + 1; // a two-character sequence
        }
    }
    if (csi) {
        // The first character outside 0x20–0x3F is taken as the final byte and dropped with the
        // rest.
        while (j < text.size() && text[j].unicode() >= 0x20 && text[j].unicode() < 0x40)
            ++j; // parameters and intermediates
        // A CSI cut off by the end of the text consumes everything up to the end without reading
        // past it.
        return j < text.size() ? j + 1 : j;
    }
    // A lone ESC at the very end of the text reaches here and skips only itself.
    return j;
}

// Filtered text, every line ended, written at once.
void WriteOut(FILE* stream, const QString& printable)
{
    // Converted with the locale's encoding, so characters it cannot represent are not kept as they
    // were.
    const QByteArray bytes = printable.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void Write(FILE* stream, const QString& text)
{
    // Any newline inside text is stripped, so text with several lines printed this way comes out
    // as one line.
    WriteOut(stream, PrintableText(text) + u'\n');
}

// In one write: a listing of thousands of lines is not written line by line.
void WriteLines(FILE* stream, const QString& text)
{
    QString printable;
    // The size plus one is enough: filtering only shrinks lines, and n lines have n−1 separators
    // but get n newlines.
    printable.reserve(text.size() + 1);
    // Empty pieces are kept, so "a\n" gives the pieces "a" and "" and prints as "a\n\n".
    for (const QStringView line : QStringView(text).split(u'\n')) {
        printable += PrintableText(line);
        printable += u'\n';
    }
    WriteOut(stream, printable);
}
}

QString PrintableText(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const char16_t c = text[i].unicode();
        // SkipEscape returns the index to resume at, so i is not advanced here.
        if (c == 0x1B || c == 0x9B) {
            i = SkipEscape(text, i);
            continue;
        }
        if (!IsControl(c))
            result += text[i];
        ++i;
    }
    return result;
}

void PrintLine(const QString& text)
{
    Write(stdout, text);
}

void PrintError(const QString& text)
{
    Write(stderr, text);
}

void PrintLines(const QString& text)
{
    WriteLines(stdout, text);
}

void PrintErrorLines(const QString& text)
{
    WriteLines(stderr, text);
}

QString PartCount(int parts)
{
    // Zero and negative counts take the plural, as in "0 parts".
    return parts == 1 ? QStringLiteral("1 part") : QStringLiteral("%1 parts").arg(parts);
}

QString Duration(uint32_t ms)
{
    // From 100 to 9999 ms one decimal is shown, e.g. 300 gives "0.3 s" and 2500 gives "2.5 s".
    // From 10000 no decimal is shown, e.g. 12400 gives "12 s".
    if (ms < 100)
        return QStringLiteral("%1 ms").arg(ms);
    return QString::number(double(ms) / 1000.0, 'f', ms < 10'000 ? 1 : 0) + QStringLiteral(" s");
}
