/*
 * Keeps a list of covered byte ranges and turns it to and from a line-based text. AddExtent keeps
 * the list ascending, disjoint and not touching. ParseJournal accepts a text only when it yields
 * such a list for the expected size, closed by a matching count.
 */
#include "engine/BuildJournal.h"

#include <algorithm>
#include <charconv>

void AddExtent(TExtents& extents, TExtent extent)
{
    // Empty or reversed ranges add nothing.
    if (extent.End <= extent.Start)
        return;
    // The first extent that ends at or after the new one's start may touch it.
    auto first = std::lower_bound(extents.begin(), extents.end(), extent.Start,
                                  [](const TExtent& e, qint64 start) { return e.End < start; });
    auto last = first;
    // Every following extent that starts at or before the new end is absorbed, so adding [10,20)
    // to [0,10) and [20,30) yields one extent, [0,30).
    while (last != extents.end() && last->Start <= extent.End) {
        extent.Start = std::min(extent.Start, last->Start);
        extent.End = std::max(extent.End, last->End);
        ++last;
    }
    // The absorbed extents are erased and the merged one is inserted where they began, which keeps
    // the order.
    extents.insert(extents.erase(first, last), extent);
}

qint64 CoveredUpTo(const TExtents& extents, qint64 at)
{
    for (const TExtent& extent : extents)
        if (extent.Start <= at && at < extent.End)
            return extent.End;
    return at;
}

qint64 NextCovered(const TExtents& extents, qint64 at, qint64 limit)
{
    for (const TExtent& extent : extents)
        if (extent.Start > at)
            return std::min(extent.Start, limit);
    return limit;
}

qint64 CoveredBytes(const TExtents& extents)
{
    qint64 bytes = 0;
    for (const TExtent& extent : extents)
        bytes += extent.End - extent.Start;
    return bytes;
}

std::string FormatJournal(qint64 fileSize, const TExtents& extents)
{
    // For size 100 and those two extents the text is "built 100\n0 10\n20 30\nend 2\n".
    std::string text = "built " + std::to_string(fileSize) + "\n";
    for (const TExtent& extent : extents)
        text += std::to_string(extent.Start) + " " + std::to_string(extent.End) + "\n";
    return text + "end " + std::to_string(extents.size()) + "\n";
}

namespace {
// Reads "<a> <b>\n" (or "<word> <b>\n" when word is given) from the front of text.
bool ReadLine(std::string_view& text, std::string_view word, qint64& a, qint64& b)
{
    const char* at = text.data();
    const char* end = text.data() + text.size();
    if (!word.empty()) {
        if (text.substr(0, word.size()) != word)
            return false;
        at += word.size();
    } else {
        const auto [next, error] = std::from_chars(at, end, a);
        if (error != std::errc())
            return false;
        at = next;
    }
    if (at == end || *at != ' ')
        return false;
    const auto [next, error] = std::from_chars(at + 1, end, b);
    // The second number must be followed directly by a newline, so a text cut mid-line fails here.
    if (error != std::errc() || next == end || *next != '\n')
        return false;
    text.remove_prefix(size_t(next + 1 - text.data()));
    return true;
}
}

bool ParseJournal(std::string_view text, qint64 fileSize, TExtents& extents)
{
    extents.clear();
    qint64 ignored = 0, size = 0;
    // A recorded size of zero or less is refused, and a non-negative fileSize must equal the
    // recorded size.
    if (!ReadLine(text, "built", ignored, size) || (fileSize >= 0 && size != fileSize) || size <= 0)
        return false;
    fileSize = size;
    qint64 count = 0;
    for (;;) {
        // The end line is tried before each extent line. It succeeds only when nothing follows and
        // its count equals the extents read.
        if (ReadLine(text, "end", ignored, count))
            return text.empty() && count == qint64(extents.size());
        TExtent extent;
        if (!ReadLine(text, {}, extent.Start, extent.End))
            return false;
        const qint64 previousEnd = extents.empty() ? -1 : extents.back().End;
        // Start must lie past the previous end, which refuses overlapping, touching and unsorted
        // extents, and also empty ones or any reaching past the size.
        if (extent.Start <= previousEnd || extent.Start < 0 || extent.End <= extent.Start || extent.End > fileSize)
            return false;
        extents.push_back(extent);
    }
}
