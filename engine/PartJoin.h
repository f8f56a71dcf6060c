#pragma once
#include "records/Checksum.h"

#include <QtGlobal>

#include <functional>
#include <string>
#include <vector>

// Builds a download's target out of its part files, the file work of the downloader's
// target builder and of the part combiner, with nothing of Qt's event loop so it can
// run on a worker thread or in a process of its own.
//
// While the bytes arrive, SettleParts builds the target inside ".0" itself: what each
// other part holds for good is copied to its own offset there, past ".0"'s own range,
// while ".0"'s own bytes are never copied. JoinParts copies what is left once every part
// is complete and puts ".0" in place. What they rely on to survive being killed or losing
// power at any moment:
// - A journal (TmpFileName + ".built", written aside, synced and renamed into place,
//   then the folder synced) lists the ranges of ".0" that hold their final bytes,
//   ".0"'s own range included; it is written only after ".0"'s data has been synced,
//   so it claims nothing a power cut can take. Bytes copied past the journal are simply
//   copied again.
// - The part files stay the record of what arrived: their sizes are what a resumed
//   download reads, except for ".0" (FirstPartBytes). What the journal holds is punched
//   out of the other parts (whole blocks, keeping their sizes), so the disk holds about
//   the file once plus what is not settled yet; where punching is not supported the
//   parts just keep their bytes. Nothing is built into ".0" on a file system that does
//   not keep holes in files: the join does it all there, once every part is complete.
// - A journal that cannot be trusted (torn, of another size, claiming bytes the part
//   files do not hold), or a target built beside the parts by an earlier version
//   (LeftoverBuildFileName), goes; ".0" is cut back to its own bytes and each other part
//   file to its first hole, so the download fetches again what was punched out.
// - One join or settling at a time per download: each holds a lock on ".0" (flock).
// - The target is replaced only by a rename at the end: ".0" is linked (on another file
//   system: copied and synced) to a temporary name beside the target and renamed onto
//   it. The parts and the journal go only once the hand-over has said so, so a join
//   killed before its owner has recorded the success finds the target built and places
//   it again.
// - With a checksum, the complete file is hashed before it is placed. A file that
//   differs never takes the target's name: it is placed as the target +
//   BadChecksumSuffix instead, the parts go, and the join fails with ChecksumMismatch.

struct TJoinJob {
    std::string TmpFileName;    // part files are TmpFileName + "." + start byte
    std::string LclFileName;    // the target
    qint64 RemoteFSize = -1;    // -1 (or 0, not known yet): the size of ".0"
    qint64 ChunkBytes = 16 << 20; // the most copied between two progress reports
    TChecksum Checksum {};        // what the joined file must hash to; unset: no check
    // The hand-over makes the placed file durable (a sync pass shared with other
    // downloads) before it answers and the parts go, so the join leaves out its own
    // syncs of the placed file and its folder (not with a checksum to check).
    bool SyncedByHandOver = false;
};

enum class TJoinFailure {
    None,
    CouldntOpen,  // FileName could not be opened or made: a missing part, an unusable target
    CouldntWrite, // writing FileName failed with Error (a full disk: ENOSPC)
    Stopped,      // progress asked to stop; the files are left ready for another join
    ChecksumMismatch, // the joined file failed the checksum; it lies as FileName
};

struct TJoinResult {
    TJoinFailure Failure = TJoinFailure::None;
    std::string FileName;
    int Error = 0;
    bool Ok() const { return Failure == TJoinFailure::None; }
};

// Told the bytes done and to do after each step; the bytes already built count as
// done from the start. Returning false stops the join at the next safe point.
using TJoinProgress = std::function<bool(qint64 done, qint64 total)>;

// Runs once the target is in place, before the parts go; false keeps them.
using TJoinHandOver = std::function<bool()>;

TJoinResult JoinParts(const TJoinJob& job, const TJoinProgress& progress = {}, const TJoinHandOver& handOver = {});

// The part file starting at Start, whose first Count bytes are final (within its range).
struct TPartCount {
    qint64 Start = 0;
    qint64 Count = 0;
};

// Copies into ".0" what of the other parts it does not hold yet, syncs it, records it
// with ".0"'s own counted bytes in the journal and punches it out of the other parts.
// parts[0] is ".0"'s; job.RemoteFSize must be the file's size; LclFileName is not used.
// Fails with EOPNOTSUPP where the file system keeps no holes (nothing is written then).
TJoinResult SettleParts(const TJoinJob& job, const std::vector<TPartCount>& parts, const TJoinProgress& progress = {});

// For a download about to read its part files (at these start bytes, ascending): a
// journal that cannot be trusted goes (and a leftover target built beside the parts),
// ".0" is cut back to its own bytes and each other part file to its first hole. The
// next reads of the parts' counts are then true.
void CheckBuiltTarget(const TJoinJob& job, const std::vector<qint64>& partStarts);

std::string PartFileName(const std::string& tmpFileName, qint64 startByte);
std::string JournalFileName(const std::string& tmpFileName);
// Where an earlier version built the target, beside the part files; dropped when found.
std::string LeftoverBuildFileName(const std::string& tmpFileName);
// The start bytes of the download's part files, ascending (one listing of their folder).
std::vector<qint64> PartFileStarts(const std::string& tmpFileName);

// The bytes of ".0" that are its own, from byte 0, where its range ends at nextStart (the
// next part file's start; negative: found by listing the folder). Its size while nothing
// lies past its range. Once the other parts are built into it, the larger of what the
// journal holds from byte 0 and what lies before its first hole, less two blocks: slot 0
// writes in order and the builder only at or past nextStart, so the only zeros before
// that hole are the rest of a block slot 0 wrote in part or shared with the first built
// bytes. Never more than it holds; a little less, fetched again, after a kill.
qint64 FirstPartBytes(const std::string& tmpFileName, qint64 nextStart = -1);
// Where the target is put together before its final rename.
std::string TargetTempFileName(const std::string& lclFileName);
