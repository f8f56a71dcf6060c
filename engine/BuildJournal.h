#pragma once
#include <QtGlobal>

#include <string>
#include <string_view>
#include <vector>

// The journal of a target built from part files: which byte ranges of the target hold
// their final bytes and have been synced. Pure functions over text, so a torn or
// foreign journal is told apart without touching a file.

struct TExtent {
    qint64 Start = 0;
    qint64 End = 0; // one past the last byte
    bool operator==(const TExtent&) const = default;
};

// Ascending, disjoint and never touching: touching ones are merged.
using TExtents = std::vector<TExtent>;

// Adds [extent.Start, extent.End) to extents, merging what touches or overlaps it.
void AddExtent(TExtents& extents, TExtent extent);
// Where the extent holding at ends; at itself when no extent holds it.
qint64 CoveredUpTo(const TExtents& extents, qint64 at);
// Where the first extent after at begins; limit when none begins before it.
qint64 NextCovered(const TExtents& extents, qint64 at, qint64 limit);
// Bytes covered in total.
qint64 CoveredBytes(const TExtents& extents);

// "built <file size>\n", a line "<start> <end>\n" per extent, "end <count>\n".
std::string FormatJournal(qint64 fileSize, const TExtents& extents);
// False for anything FormatJournal cannot have written for fileSize (any size when it is
// negative): another size, a torn text, extents out of order or outside the file.
bool ParseJournal(std::string_view text, qint64 fileSize, TExtents& extents);
