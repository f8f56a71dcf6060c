/*
 * Cuts control-connection bytes into lines, groups them into complete replies, and parses or
 * builds the few FTP lines the client needs. Add joins pieces across calls in m_line, cuts at LF,
 * strips a trailing CR and passes each line to AddLine. AddLine queues a one-line reply at once,
 * or gathers a multi-line one in m_text until its closing line. Once a bound is exceeded, the
 * reader refuses all input until Clear. The free functions read the ports in PASV and EPSV replies
 * and the size in a SIZE reply, build PORT and EPRT commands, and spot characters that would break
 * a command line.
 */
#include "engine/FtpReply.h"

#include <cstring>

namespace {
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The code of a line that starts with three digits, and the character after them
// (0 at the end of the line); code 0 when the line starts otherwise.
std::pair<int, char> LineCode(const QByteArray& line)
{
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return {0, 0};
    // For example, "227 Entering" gives code 227 with a blank after it.
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    return {code, line.size() > 3 ? line[3] : char(0)};
}

bool EndsReply(char after)
{
    // 0 stands for a line that is exactly the three digits.
    return after == ' ' || after == 0;
}

// Reads a run of decimal digits at pos, skipping blanks before it; -1 when there is
// none or it is implausibly long.
qint64 ReadNumber(const QByteArray& text, qsizetype& pos)
{
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    const qsizetype start = pos;
    qint64 value = 0;
    // At most six digits are read; a seventh makes the check below return -1. For example, "
    // 192," skips the blanks, reads 192 and stops at the comma.
    while (pos < text.size() && IsDigit(text[pos]) && pos - start < 6)
        value = value * 10 + (text[pos++] - '0');
    if (pos == start || (pos < text.size() && IsDigit(text[pos])))
        return -1;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    return value;
}
}

bool TFtpReplyReader::Add(const char* data, qsizetype size)
{
    if (m_failed)
        return false;
    const char* end = data + size;
    while (data < end) {
        const char* newline = static_cast<const char*>(memchr(data, '\n', end - data));
        const char* stop = newline ? newline : end;
        // The bound counts the part of the line kept from earlier calls. Bytes after the bad line
        // are not examined.
        if (m_line.size() + (stop - data) > MaxLineLength) {
            m_failed = true;
            return false;
        }
        m_line.append(data, stop - data);
        if (!newline)
            break;
        data = newline + 1;
        // Taking the buffer leaves m_line empty for the next line.
        QByteArray line = std::move(m_line);
        m_line.clear();
        if (line.endsWith('\r'))
            line.chop(1);
        if (!AddLine(std::move(line))) {
            m_failed = true;
            return false;
        }
    }
    return true;
}

bool TFtpReplyReader::AddLine(QByteArray line)
{
    const auto [code, after] = LineCode(line);
    // Outside a multi-line reply, lines without a code are dropped, and so is a code followed by
    // anything other than "-" or a blank.
    if (m_openCode == 0) {
        if (code == 0)
            return true;
        if (after == '-') {
            m_openCode = code;
            m_text = std::move(line);
            return true;
        }
        if (EndsReply(after))
            m_replies.push_back({code, std::move(line)});
        return true;
    }
    // The 1 counts the "\n" that joins the lines.
    if (m_text.size() + 1 + line.size() > MaxReplyLength)
        return false;
    m_text += '\n';
    m_text += line;
    // Inner lines with other codes stay in the text. For example, "211-Features", " MDTM" and "211
    // End" form one reply with code 211.
    if (code == m_openCode && EndsReply(after)) {
        m_replies.push_back({m_openCode, std::move(m_text)});
        m_text.clear();
        m_openCode = 0;
    }
    return true;
}

TFtpReply TFtpReplyReader::TakeReply()
{
    // Call only when HasReply is true, since an empty deque has no front.
    TFtpReply reply = std::move(m_replies.front());
    m_replies.pop_front();
    return reply;
}

void TFtpReplyReader::Clear()
{
    m_line.clear();
    m_text.clear();
    m_openCode = 0;
    // Clear is the only way out of the failed state.
    m_failed = false;
    m_replies.clear();
}

std::optional<quint16> ParsePassivePort(const QByteArray& replyText)
{
    qsizetype pos = replyText.indexOf('(');
    if (pos >= 0) {
        ++pos;
    } else {
        // Without "(", reading starts at the first digit after the three-digit code.
        pos = 3;
        while (pos < replyText.size() && !IsDigit(replyText[pos]))
            ++pos;
    }
    qint64 numbers[6];
    for (int i = 0; i < 6; ++i) {
        numbers[i] = ReadNumber(replyText, pos);
        if (numbers[i] < 0)
            return std::nullopt;
        // The sixth number may end without ")".
        const char expected = i < 5 ? ',' : ')';
        if (pos < replyText.size() && replyText[pos] == expected)
            ++pos;
        else if (i < 5)
            return std::nullopt;
    }
    // For example, "(192,168,1,2,19,137)" gives 19*256+137 = 5001.
    const auto port = quint16((numbers[4] * 256 + numbers[5]) % 65536);
    if (port == 0)
        return std::nullopt;
    return port;
}

std::optional<quint16> ParseExtendedPassivePort(const QByteArray& replyText)
{
    const qsizetype open = replyText.indexOf('(');
    if (open < 0 || open + 1 >= replyText.size())
        return std::nullopt;
    const char delimiter = replyText[open + 1];
    // The delimiter must be printable and not a digit.
    if (delimiter < '!' || delimiter > '~' || IsDigit(delimiter))
        return std::nullopt;
    const QByteArray start = QByteArray(3, delimiter);
    // Three delimiters must open the text, as in "(|||6446|)".
    if (replyText.mid(open + 1, 3) != start)
        return std::nullopt;
    qsizetype pos = open + 4;
    const qint64 port = ReadNumber(replyText, pos);
    // The number must be followed by exactly the delimiter and ")".
    if (port <= 0 || port > 65535 || replyText.mid(pos, 2) != QByteArray(1, delimiter) + ')')
        return std::nullopt;
    return quint16(port);
}

qint64 ParseSizeReply(const QByteArray& replyText)
{
    const QByteArray number = replyText.mid(3).trimmed();
    // At most 18 digits, so toLongLong cannot overflow qint64.
    if (number.isEmpty() || number.size() > 18)
        return -1;
    for (char c : number)
        if (!IsDigit(c))
            return -1;
    return number.toLongLong();
}

QByteArray PortCommand(const QHostAddress& localAddress, quint16 port)
{
    bool isV4 = false;
    quint32 address = localAddress.toIPv4Address(&isV4);
    // Any loopback address, including IPv6 ::1, is announced as 127.0.0.1.
    if (localAddress.isLoopback())
        address = 0x7f000001;
    else if (!isV4)
        return {};
    return QByteArray("PORT ") + QByteArray::number((address >> 24) & 0xff) + ',' +
           QByteArray::number((address >> 16) & 0xff) + ',' + QByteArray::number((address >> 8) & 0xff) +
           ',' + QByteArray::number(address & 0xff) + ',' + QByteArray::number(port / 256) + ',' +
           QByteArray::number(port % 256);
}

QByteArray ExtendedPortCommand(const QHostAddress& localAddress, quint16 port)
{
    QHostAddress address = localAddress;
    // Removing the scope turns "fe80::1%eth0" into "fe80::1".
    address.setScopeId(QString());
    return "EPRT |2|" + address.toString().toLatin1() + '|' + QByteArray::number(port) + '|';
}

bool BreaksCommandLine(const QString& text)
{
    for (QChar c : text)
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            return true;
    return false;
}
