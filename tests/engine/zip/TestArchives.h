#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

// An entry of an archive a test makes: its name as stored, its bytes, and (when not 0)
// the Unix mode kept in its external attributes.
struct TTestEntry {
    QString Name;
    QByteArray Data;
    unsigned Mode = 0;
    bool Stored = false; // no compression, so a test can find and damage the bytes
};

// The archive as libzip writes it.
QByteArray MakeZip(const std::vector<TTestEntry>& entries);
// The archive with every occurrence of from replaced by to (of the same length): names,
// flags and sizes of headers a writer would refuse to produce.
QByteArray Patched(QByteArray archive, const QByteArray& from, const QByteArray& to);
// Sets bit 0 (encrypted) of every entry's general purpose flags, in the local and the
// central headers.
QByteArray MarkedEncrypted(QByteArray archive);
// Overwrites the uncompressed size of every entry in its local and central headers.
QByteArray WithDeclaredSize(QByteArray archive, quint32 size);
// A zip64 archive (Python's zipfile with zip64 extra fields) of the entries.
QByteArray MakeZip64(const QString& folder, const std::vector<TTestEntry>& entries);
