#pragma once
#include <QByteArray>
#include <QString>

// How far a replacement of a file must be on the disk before it is reported.
enum class TFileSync {
    // Temporary file and rename only: a crash of the program leaves the old or the new
    // content, a power cut may leave neither (a file that held nothing durable yet).
    None,
    // The new content is synced before the rename, and for a new file the folder after
    // it: a power cut leaves the old or the new content; the rename of a replaced file
    // becomes durable with the folder's next journal commit (or a GroupSync pass).
    Content,
};

// Replaces the file's content so that a crash at any moment leaves either the old or
// the new content, never a mix: the bytes go to a temporary file in the same folder,
// which is renamed over the file, synced as sync says. A new file gets newFileMode
// (owner-only by default, since these files hold URLs and passwords); an existing one
// keeps its mode. False when the file is not writable or any step fails; the old
// content is then untouched.
bool WriteFileAtomically(const QString& path, const QByteArray& content, unsigned newFileMode = 0600,
                         TFileSync sync = TFileSync::Content);

// fsync calls WriteFileAtomically has made in this process (files and folders), for
// tests that check what a save cost.
int AtomicFileSyncs();
