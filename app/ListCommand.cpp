/*
 * Implements the list command. It loads every record file the download system finds, orders the
 * records by creation time, builds one text row per record and prints the rows as aligned columns
 * under a header. The row texts come from the record, except the bytes done of an unfinished
 * download: those come from its part files through one size cache shared by all rows.
 */
#include "app/ListCommand.h"

#include "app/CliText.h"
#include "app/Startup.h"
#include "coordination/DownloadSystem.h"
#include "coordination/PartFileSizes.h"
#include "records/GeneralFunctions.h"
#include "records/LocalDownloadinfo.h"
#include "records/StatusTexts.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {
enum TColumn { Status, Size, Done, Path, Url, ColumnCount };
using TRow = std::array<QString, ColumnCount>;

// A finished download counts its whole file size, and any other download counts what its part
// files hold. The percentage truncates and is capped at 100: 512 of 2048 bytes gives 25%. It is
// left out when the size is unknown.
QString DoneText(const TLocalDownloadinfo& record, TPartFileSizeCache& sizes)
{
    const qint64 done = record.Status() == StatusTexts().Done ? record.FileSize
                                                              : sizes.BytesDownloaded(record.TempFileName());
    QString text = BytesToPresentableString(std::max<qint64>(done, 0));
    if (record.FileSize > 0)
        text += QStringLiteral(" (%1%)").arg(std::min<qint64>(100, done * 100 / record.FileSize));
    return text;
}

TRow RowOf(const TLocalDownloadinfo& record, TPartFileSizeCache& sizes)
{
    const QString size = record.FileSize > 0 ? BytesToPresentableString(record.FileSize) : StatusTexts().Unknown;
    // A record without a URL shows an empty URL column.
    const QString url = record.URL ? MaskedUrlText(record.URL->Url) : QString();
    const QString path = record.LocalFileName.isEmpty() ? QStringLiteral("-") : record.LocalFileName;
    return {record.Status(), size, DoneText(record, sizes), path, url};
}

// Every column but the last padded to its widest text, written some hundred lines at a
// time rather than line by line.
void Print(std::vector<TRow>& rows)
{
    // Texts are made printable before they are measured, so the widths count what is actually
    // printed.
    std::array<qsizetype, ColumnCount> widths {};
    for (TRow& row : rows) {
        for (int c = 0; c < ColumnCount; ++c) {
            row[c] = PrintableText(row[c]);
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    constexpr qsizetype ChunkSize = 32 * 1024;
    QString lines;
    lines.reserve(ChunkSize + 1024);
    for (const TRow& row : rows) {
        for (int c = 0; c + 1 < ColumnCount; ++c) {
            lines += row[c];
            // Pads with spaces to the column's width plus a two-space gap: a 4-character text in a
            // 7-wide column gets 5 spaces.
            lines.resize(lines.size() + widths[c] - row[c].size() + 2, u' ');
        }
        lines += row[ColumnCount - 1];
        // A chunk is printed once it reaches 32 KiB, or at the last row. The chunk's final line
        // gets no newline here.
        if (lines.size() >= ChunkSize || &row == &rows.back()) {
            PrintLines(lines);
            lines.resize(0);
        } else {
            lines += u'\n';
        }
    }
}
}

int RunListCommand(const QStringList& arguments)
{
    // Any argument at all is a usage error with status 2.
    if (!arguments.isEmpty()) {
        PrintError(QStringLiteral("usage: corvane list"));
        return 2;
    }
    LoadLanguage();
    std::vector<std::unique_ptr<TLocalDownloadinfo>> records;
    for (const QString& path : TDownloadSystem::GetDatFileNames())
        records.push_back(std::make_unique<TLocalDownloadinfo>(nullptr, path.chopped(4)));
    // Equal creation times are ordered by part file name, so the listing does not depend on the
    // order the files were found in.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a->Created != b->Created ? a->Created < b->Created : a->TempFileName() < b->TempFileName();
    });
    std::vector<TRow> rows {{"STATUS", "SIZE", "DONE", "PATH", "URL"}};
    TPartFileSizeCache sizes; // the folder is listed once, not once per record
    for (const auto& record : records)
        rows.push_back(RowOf(*record, sizes));
    records.clear(); // their memory serves the printing
    Print(rows);
    return 0;
}
