#pragma once
#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <optional>

// The digest a downloaded file must have, as `corvane get --checksum sha-256=HEX` gives
// it. Joining checks the file against it before the file takes its name.
struct TChecksum {
    QCryptographicHash::Algorithm Algorithm = QCryptographicHash::Sha256;
    QString Name;      // "sha-256", "sha-1" or "md5"
    QByteArray Digest; // the raw bytes; empty: nothing to check

    bool IsSet() const { return !Digest.isEmpty(); }
};

// Appended to the target's name for a joined file that failed its checksum.
inline constexpr const char* BadChecksumSuffix = ".bad-checksum";

// "NAME=HEX" with NAME sha-256, sha-1 or md5 in any letter case and HEX the digest's
// exact number of hex digits; none for anything else.
std::optional<TChecksum> ParseChecksum(const QString& text);
