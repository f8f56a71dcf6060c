/*
 * Keeps average ping and speed figures, each under the host in lower case and again under its
 * domain, read from the stats file when the object is constructed. Each update marks the figures
 * unsaved, and a save follows at most once per SaveIntervalMs. The save is an atomic rewrite with
 * no sync of its own, followed by a shared sync request for the folder. SortMirrors fills each
 * mirror's four figures from these lists and orders the mirrors by ping. One instance is created
 * on first use through ServerStats(). ReloadServerStats saves what is pending and drops that
 * instance, so the next use reads the file again.
 */
#include "records/ServerStats.h"

#include "platform/base/Clock.h"
#include "platform/base/Guard.h"
#include "platform/base/Paths.h"
#include "platform/ini/AtomicFile.h"
#include "platform/ini/GroupSync.h"
#include "platform/process/Launch.h"
#include "records/StatisticsPages.h"
#include "records/TextLines.h"

#include <QFile>
#include <algorithm>
#include <memory>
#include <vector>

namespace {
struct MirrorKey {
    TFileMirror* Mirror;
    int Ping;
};

// A host or domain with no entry gets PingTimeUnknown and a speed of 0.
void FillFromEntry(const TServer* entry, int& ping, qint64& speed)
{
    ping = entry ? entry->AvgPing : PingTimeUnknown;
    speed = entry ? entry->AvgSpeed : 0;
}
}

TServerStats::TServerStats(const QString& folder)
    : OpenDocument([](const QString& path) { Callbrowser(path); })
{
    Guarded("constructor TServerStats.Create", [&] {
        // An empty folder means the data folder. Either way the path gets a trailing separator.
        m_folder = QString::fromStdString(WithTrailingSeparator(
            folder.isEmpty() ? DataFolder() : folder.toStdString()));
        LoadFromFile();
    });
}

void TServerStats::LoadFromFile()
{
    if (const std::optional<QString> text = ReadTextFile(StatsFileName()))
        m_lists = ParseServerStats(*text);
}

bool TServerStats::SaveToFile() const
{
    return WriteFileAtomically(StatsFileName(), JoinTextLines(FormatServerStats(m_lists)));
}

namespace {
// A list of small files finishes many parts a second; the statistics need not be
// rewritten for each.
constexpr uint32_t SaveIntervalMs = 1000;
}

void TServerStats::Changed()
{
    // A change made within a second of the last save is only marked here. It is written by a later
    // change or by the periodic SettleServerStatsChanges.
    m_unsaved = true;
    SettleChanges();
}

// Renamed into place at once (a kill leaves the old or the new file) and made durable
// by a shared sync pass rather than a sync of its own.
void TServerStats::SaveChanges()
{
    Guarded("procedure TServerStats.SaveChanges", [&] {
        if (!m_unsaved)
            return;
        // The time is taken before the write. A failed write is then also retried at most once per
        // interval by SettleChanges.
        m_savedAt = GetTickCount();
        if (!WriteFileAtomically(StatsFileName(), JoinTextLines(FormatServerStats(m_lists)), 0600, TFileSync::None))
            return; // tried again at the next change or tick
        m_unsaved = false;
        GroupSync().Request({m_folder}, {});
    });
}

void TServerStats::SettleChanges()
{
    // The first change saves at once. After a save at tick 5000, a change at tick 5400 waits, and
    // a call at tick 6000 or later saves it.
    if (m_unsaved && (!m_savedAt || GetTickCount() - *m_savedAt >= SaveIntervalMs))
        SaveChanges();
}

void TServerStats::UpdatePing(const QString& host, int pingTime)
{
    Guarded("procedure TServerStats.UpdatePing(Host: string; PingTime: integer)", [&] {
        // Negative pings and pings at or above UnrecordedPing are not recorded.
        if (pingTime < 0 || pingTime >= UnrecordedPing)
            return;
        const QString name = host.toLower();
        RecordPing(m_lists.Servers, name, pingTime);
        RecordPing(m_lists.Domains, DomainOf(name), pingTime);
        Changed();
    });
}

void TServerStats::UpdateSpeed(const QString& host, qint64 speed)
{
    Guarded("procedure TServerStats.UpdateSpeed(Host: string; Speed: integer)", [&] {
        if (speed < 0)
            return;
        const QString name = host.toLower();
        RecordSpeed(m_lists.Servers, name, speed);
        RecordSpeed(m_lists.Domains, DomainOf(name), speed);
        Changed();
    });
}

void TServerStats::SortMirrors(TMirrorList& mirrors) const
{
    Guarded("procedure TServerStats.SortMirrors(var MirrorList: TMirrorList)", [&] {
        std::vector<MirrorKey> keyed;
        for (TFileMirror* mirror : mirrors) {
            const QString host = mirror->Url.Host.toLower();
            FillFromEntry(FindServer(m_lists.Servers, host), mirror->ServerAvgPing, mirror->ServerAvgSpeed);
            FillFromEntry(FindServer(m_lists.Domains, DomainOf(host)), mirror->DomainAvgPing, mirror->DomainAvgSpeed);
            const bool known = mirror->ServerAvgPing != PingTimeUnknown;
            // A mirror's own server ping decides its place when it is known. Otherwise its
            // domain's ping does.
            keyed.push_back({mirror, known ? mirror->ServerAvgPing : mirror->DomainAvgPing});
        }
        // The stable sort keeps mirrors with equal pings in their listed order.
        std::stable_sort(keyed.begin(), keyed.end(), [](const MirrorKey& a, const MirrorKey& b) { return a.Ping < b.Ping; });
        mirrors.Clear();
        for (const MirrorKey& key : keyed)
            mirrors.Add(key.Mirror);
    });
}

void TServerStats::ShowStatistics()
{
    Guarded("procedure TServerStats.ShowStatistics", [&] {
        // Each page is built with the other page's name.
        const QString pingPage = PingPageFileName(), speedPage = SpeedPageFileName();
        WriteFileAtomically(pingPage, JoinTextLines(BuildPingPage(m_lists, speedPage)));
        WriteFileAtomically(speedPage, JoinTextLines(BuildSpeedPage(m_lists, pingPage)));
        if (OpenDocument)
            OpenDocument(pingPage);
        // The unsaved mark is cleared only when the stats file was actually written.
        if (SaveToFile())
            m_unsaved = false;
    });
}

void TServerStats::ClearStats()
{
    Guarded("procedure TServerStats.ClearStats", [&] {
        for (const QString& file : {StatsFileName(), PingPageFileName(), SpeedPageFileName()})
            QFile::remove(file);
        // Clearing the unsaved mark keeps a pending save from writing the removed file back. Only
        // a new change writes it again.
        m_lists = {};
        m_unsaved = false;
    });
}

namespace {
std::unique_ptr<TServerStats>& LoadedServerStats()
{
    static std::unique_ptr<TServerStats> stats;
    return stats;
}
}

TServerStats& ServerStats()
{
    auto& stats = LoadedServerStats();
    if (!stats)
        stats = std::make_unique<TServerStats>();
    return *stats;
}

void ReloadServerStats()
{
    // Pending changes are saved before the instance is dropped, so the reload does not lose them.
    SaveServerStatsChanges();
    LoadedServerStats().reset();
}

void SaveServerStatsChanges()
{
    if (const auto& stats = LoadedServerStats())
        stats->SaveChanges();
}

void SettleServerStatsChanges()
{
    if (const auto& stats = LoadedServerStats())
        stats->SettleChanges();
}
