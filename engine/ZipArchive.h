#pragma once
#include <QString>

#include <atomic>
#include <string>

// ZIP archives as the completion dialog and the Extract commands use them: telling an
// archive apart, finding the setup program in it, and extracting it safely.

// What FindSetupInZip answers for a file that is no ZIP archive.
inline const QString NotAZipFile = QStringLiteral("NOTAZIPFILE");

// The first ".zip" of the lower-cased path is its end: the name of an archive.
bool HasZipExtension(const QString& path);
// A file (not a folder) whose name has a dot but no ".exe" and that starts with the
// local header mark "PK\3\4".
bool IsZipFile(const QString& path);
// "" for an empty path or an archive without one; NotAZipFile for no ZIP archive;
// otherwise the name (as the archive spells it) of the first entry that is
// "setup.exe" or "install.exe" in any letter case.
QString FindSetupInZip(const QString& path);

enum class TExtractFailure {
    None,
    CouldntOpen,   // not readable as an archive (truncated, not a ZIP file)
    UnsafeName,    // an absolute name, "..", a link out of the folder
    Duplicate,     // the same name twice
    Encrypted,     // an entry needs a password
    NoSpace,       // the declared sizes exceed the free space or the file size limit
    Damaged,       // CRC error, an entry longer or shorter than declared
    CouldntWrite,  // creating a folder or file, or writing it, failed
    Stopped,       // Stop was asked for
};

struct TExtractResult {
    TExtractFailure Failure = TExtractFailure::None;
    std::string Folder;   // where the entries went (the chosen folder or a new sub-folder)
    std::string Entry;    // the entry that failed, when one did
    int Error = 0;        // errno of a failed write
    bool Ok() const { return Failure == TExtractFailure::None; }
};

// Extracts every entry of the archive below folder (made with its parents when
// missing). Nothing is written outside that folder: entries with absolute names or
// ".." fail the archive, every folder on the way is opened without following links,
// and a link entry is made only when it points inside. The whole archive is checked
// before the first byte is written (names, duplicates, passwords, the sizes against the
// free space and the file size limit). When an entry would meet a file that is already
// there, everything goes into a new sub-folder named after the archive instead, so no
// file is ever replaced. Files get their permission bits without setuid, setgid or
// sticky, under the umask. A failure removes whatever this call created. stop, when
// given, is read between blocks. Blocking: meant for a worker thread.
TExtractResult ExtractAllFromZipFile(const std::string& archive, const std::string& folder,
                                     const std::atomic<bool>* stop = nullptr);

// The user's words for a failed extraction, translated.
QString ExtractFailureText(const TExtractResult& result);
