// Build journals: whatever bytes lie in a journal file, a journal that reads as valid
// holds ascending, disjoint, non-touching extents inside the file, and writing it back
// gives a text that reads as the same extents. Adding extents keeps that shape.
#include "engine/BuildJournal.h"
#include "fuzz/FuzzCheck.h"

namespace {
bool WellFormed(const TExtents& extents, qint64 fileSize)
{
    qint64 previousEnd = -1;
    for (const TExtent& extent : extents) {
        if (extent.Start < 0 || extent.Start >= extent.End || extent.End > fileSize || extent.Start <= previousEnd)
            return false;
        previousEnd = extent.End;
    }
    return true;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const qint64 fileSize = input.ConsumeIntegralInRange<qint64>(0, qint64(1) << 40);
    const std::string text = input.ConsumeRemainingBytesAsString();

    TExtents extents;
    if (!ParseJournal(text, fileSize, extents))
        return 0;
    FUZZ_CHECK(WellFormed(extents, fileSize));
    TExtents again;
    FUZZ_CHECK(ParseJournal(FormatJournal(fileSize, extents), fileSize, again));
    FUZZ_CHECK(again == extents);

    // Covering the journal's gaps one by one ends with the whole file covered.
    qint64 at = 0;
    while (at < fileSize) {
        const qint64 gapEnd = NextCovered(extents, CoveredUpTo(extents, at), fileSize);
        const qint64 from = CoveredUpTo(extents, at);
        FUZZ_CHECK(from >= at && gapEnd >= from);
        if (gapEnd > from)
            AddExtent(extents, {from, gapEnd});
        FUZZ_CHECK(WellFormed(extents, fileSize));
        const qint64 next = CoveredUpTo(extents, from);
        FUZZ_CHECK(next > at || fileSize == 0);
        at = next;
    }
    FUZZ_CHECK(CoveredBytes(extents) == fileSize);
    return 0;
}
