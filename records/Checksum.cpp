/*
 * Turns a "NAME=HEX" argument into an algorithm and the raw digest bytes. The name before the
 * first '=' is lower-cased and matched against the table; the rest must be all hex digits of
 * exactly twice the algorithm's hash length.
 */
#include "records/Checksum.h"

#include <algorithm>
#include <cctype>

namespace {
struct TAlgorithm {
    const char* Name;
    QCryptographicHash::Algorithm Algorithm;
};

const TAlgorithm Algorithms[] = {
    {"sha-256", QCryptographicHash::Sha256},
    {"sha-1", QCryptographicHash::Sha1},
    {"md5", QCryptographicHash::Md5},
};

bool IsHex(const QString& text)
{
    // Non-ASCII characters are rejected before std::isxdigit, which only takes values that fit an
    // unsigned char.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80 && std::isxdigit(c.unicode()); });
}
}

std::optional<TChecksum> ParseChecksum(const QString& text)
{
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return std::nullopt;
    const QString name = text.left(equals).toLower();
    const QString hex = text.mid(equals + 1);
    for (const TAlgorithm& algorithm : Algorithms) {
        if (name != QLatin1String(algorithm.Name))
            continue;
        // sha-256 has a 32-byte hash, so exactly 64 hex digits pass; 63 or 65 give none, and so
        // does any further '='.
        if (hex.size() != 2 * QCryptographicHash::hashLength(algorithm.Algorithm) || !IsHex(hex))
            return std::nullopt;
        return TChecksum{algorithm.Algorithm, name, QByteArray::fromHex(hex.toLatin1())};
    }
    return std::nullopt;
}
