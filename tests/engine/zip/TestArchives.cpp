/*
 * Builds zip archives for tests and damages them byte by byte. MakeZip writes entries with libzip
 * into a temporary file and reads the bytes back, while MakeZip64 has python3's zipfile module
 * write each entry forced to zip64. Patched swaps equal-length byte runs, and EditHeaders visits
 * each local and central header signature so MarkedEncrypted and WithDeclaredSize can rewrite
 * fields at fixed offsets from it. Failures show up as gtest expectations, not return values.
 */
#include "tests/engine/zip/TestArchives.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <zip.h>

namespace {
// Little-endian: 0x1234 with size 4 becomes 34 12 00 00.
void PutUint(QByteArray& bytes, qsizetype at, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// Calls edit with the offset of every local ("PK\3\4") and central ("PK\1\2") header.
template <typename Edit>
QByteArray EditHeaders(QByteArray archive, Edit edit)
{
    for (const char* mark : {"PK\3\4", "PK\1\2"}) {
        // The third byte of the signature is 1 only for the central mark.
        const bool central = mark[2] == 1;
        for (qsizetype at = archive.indexOf(QByteArray(mark, 4)); at >= 0;
             at = archive.indexOf(QByteArray(mark, 4), at + 4))
            edit(archive, at, central);
    }
    return archive;
}
}

QByteArray MakeZip(const std::vector<TTestEntry>& entries)
{
    // Opened only to get a file name; closing it lets libzip truncate and rewrite the file.
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    file.close();
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(file.fileName()).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const TTestEntry& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.Data.constData(), zip_uint64_t(entry.Data.size()), 0);
        const zip_int64_t index = zip_file_add(archive, entry.Name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << entry.Name.toStdString() << ": " << zip_strerror(archive);
        if (entry.Mode)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(entry.Mode) << 16);
        if (entry.Stored)
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // The archive is only written at zip_close, so the file is read back after it.
    EXPECT_EQ(zip_close(archive), 0);
    QFile written(file.fileName());
    EXPECT_TRUE(written.open(QIODevice::ReadOnly));
    return written.readAll();
}

QByteArray Patched(QByteArray archive, const QByteArray& from, const QByteArray& to)
{
    // An equal-length replacement keeps every offset in the archive valid.
    EXPECT_EQ(from.size(), to.size());
    EXPECT_TRUE(archive.contains(from));
    return archive.replace(from, to);
}

QByteArray MarkedEncrypted(QByteArray archive)
{
    return EditHeaders(std::move(archive), [](QByteArray& bytes, qsizetype at, bool central) {
        // Sets bit 0 of the general purpose flag, which sits at offset 6 in a local header and at
        // offset 8 in a central one.
        bytes[at + (central ? 8 : 6)] = char(bytes[at + (central ? 8 : 6)] | 1);
    });
}

QByteArray WithDeclaredSize(QByteArray archive, quint32 size)
{
    // Writes the 4-byte uncompressed size, at offset 22 in a local header and 24 in a central one.
    return EditHeaders(std::move(archive),
                       [size](QByteArray& bytes, qsizetype at, bool central) { PutUint(bytes, at + (central ? 24 : 22), size, 4); });
}

QByteArray MakeZip64(const QString& folder, const std::vector<TTestEntry>& entries)
{
    const QString path = folder + "/zip64.zip";
    QString script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
    for (const TTestEntry& entry : entries)
        script += QString("with z.open(%1, 'w', force_zip64=True) as f: f.write(bytes.fromhex('%2'))\n")
                      .arg("'" + entry.Name + "'", QString::fromLatin1(entry.Data.toHex()));
    script += "z.close()\n";
    QProcess python;
    // Python reads the script from stdin ("-") and gets the output path as argv[1].
    python.start("/usr/bin/python3", {"-", path});
    python.write(script.toUtf8());
    python.closeWriteChannel();
    EXPECT_TRUE(python.waitForFinished(20000)) << python.errorString().toStdString();
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QFile written(path);
    EXPECT_TRUE(written.open(QIODevice::ReadOnly));
    return written.readAll();
}
