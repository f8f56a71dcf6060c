#pragma once
#include <QString>
#include <QtGlobal>

#include <map>
#include <utility>
#include <vector>

// The sizes of a folder's files, read in one pass, so that the bytes of many downloads
// whose temporary files share the folder are summed without a folder scan each (a
// list of hundreds of downloads is refilled on every change).
class TPartFileSizes {
public:
    // Every file of the folder; with a base name, only those of that download (its
    // folder is still listed, but no other file is looked at).
    explicit TPartFileSizes(const QString& folder, const QString& baseName = QString());

    // The sizes of the files named baseName + "." + anything whose names do not contain
    // ".dat" (the part files and the join's journal, not the record file), summed; of
    // ".0", into which the other parts are built, only its own bytes.
    qint64 BytesOf(const QString& baseName) const;

private:
    QString Folder;
    std::vector<std::pair<QString, qint64>> Files; // by name; directories left out
};

// The bytes of one download's part files: its folder is listed, but only its own files
// are looked at.
qint64 PartFileBytes(const QString& tempFileName);

// One TPartFileSizes per folder, made when a temporary file name first asks for it.
class TPartFileSizeCache {
public:
    qint64 BytesDownloaded(const QString& tempFileName);

private:
    std::map<QString, TPartFileSizes> Folders;
};
