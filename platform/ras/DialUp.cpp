/*
 * Reads the pppd phone book and process table from the configured folders and ends links through
 * the installed hang-up runner. Entries lists peers-folder files that pass IsPhoneBookEntry.
 * ActiveConnections scans numeric ProcFolder entries and keeps, sorted by pid, those whose cmdline
 * ParsePppdCommandLine accepts. HangUp runs poff or kill, then polls the same cmdline check until
 * the pid no longer reads as pppd.
 */
#include "platform/ras/DialUp.h"

#include "platform/base/Guard.h"
#include "platform/ras/CommandRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <thread>

namespace {
// poff runs kill, which returns at once; this only bounds a hang.
constexpr int CommandTimeoutMs = 10000;

bool IsPhoneBookEntry(const QFileInfo& file)
{
    const QString name = file.fileName();
    // Dot files, '~' backups and names over MaxEntryNameLength characters are rejected before the
    // suffix checks.
    if (name.startsWith('.') || name.endsWith('~') || name.size() > TDialUp::MaxEntryNameLength)
        return false;
    for (const char* leftover : {".bak", ".dpkg-old", ".dpkg-new", ".dpkg-dist", ".ucf-old", ".ucf-dist"}) {
        if (name.endsWith(QLatin1String(leftover)))
            return false;
    }
    return file.isFile();
}

QByteArray ReadCommandLine(const QString& path)
{
    QFile file(path);
    // A process that ended between listing and reading, or an unreadable one, gives empty bytes,
    // which are no pppd command line.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 64 KiB of the command line.
    return file.read(64 * 1024);
}
}

QStringList TDialUp::Entries() const
{
    QStringList entries;
    Guarded("procedure TDialUp.GetEntries", [&] {
        const QDir folder(Paths.PeersFolder);
        // Hidden files are listed and then rejected by name; a missing folder lists nothing, so
        // the result is empty.
        for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            if (IsPhoneBookEntry(file))
                entries.append(file.fileName());
        }
    });
    return entries;
}

bool TDialUp::ParsePppdCommandLine(const QByteArray& cmdline, QString& entryName)
{
    // Arguments end in NUL, so "/usr/sbin/pppd\0call\0isp\0" splits into pppd, call, isp and an
    // empty last piece, and yields "isp".
    const QList<QByteArray> arguments = cmdline.split('\0');
    const QByteArray& program = arguments.first();
    // Only the base name counts: "/usr/sbin/pppd" and "pppd" both match, since lastIndexOf gives
    // -1 for no slash and mid(0) keeps the whole name.
    if (program.mid(program.lastIndexOf('/') + 1) != "pppd")
        return false;
    entryName.clear();
    // i + 1 < size keeps the peer index in range; a later "call" overrides an earlier one.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "call")
            entryName = QString::fromLocal8Bit(arguments[i + 1]);
    }
    return true;
}

QList<TRasConnection> TDialUp::ActiveConnections() const
{
    QList<TRasConnection> connections;
    Guarded("procedure TDialUp.GetActiveConnections", [&] {
        const QDir proc(Paths.ProcFolder);
        for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            // Only numeric names are processes; others such as "self" fail the conversion.
            const qint64 pid = name.toLongLong(&number);
            QString entryName;
            if (number && pid > 0 && ParsePppdCommandLine(ReadCommandLine(proc.filePath(name + "/cmdline")), entryName))
                connections.append({pid, entryName});
        }
        // Directory order is by name, where "100" comes before "99", so the list is sorted
        // numerically here.
        std::sort(connections.begin(), connections.end(),
                  [](const TRasConnection& a, const TRasConnection& b) { return a.Pid < b.Pid; });
    });
    return connections;
}

QStringList TDialUp::HangUpCommand(const TRasConnection& connection)
{
    // poff finds the pppd of a peer by its "call <peer>"; one without a name gets the
    // TERM signal poff would send it.
    if (!connection.EntryName.isEmpty())
        return {"poff", connection.EntryName};
    return {"kill", "-TERM", QString::number(connection.Pid)};
}

bool TDialUp::Running(qint64 pid) const
{
    QString entryName;
    return ParsePppdCommandLine(ReadCommandLine(Paths.ProcFolder + "/" + QString::number(pid) + "/cmdline"),
                                entryName);
}

bool TDialUp::HangUp(const TRasConnection& connection, int timeoutMs) const
{
    bool gone = false;
    Guarded("procedure TDialUp.HangUp", [&] {
        // The runner's exit code is ignored; success is judged only by the process disappearing,
        // so with TNoRunner installed this waits out timeoutMs while the pppd runs.
        HangUpRunner().Run(HangUpCommand(connection), CommandTimeoutMs);
        // Counted in polls, not read from a clock, so a stopped test clock cannot make
        // the wait endless.
        for (int waited = 0;; waited += PollMs) {
            // A pid reused by a process that is not pppd counts as gone.
            gone = !Running(connection.Pid);
            // With timeoutMs 5000 and PollMs 50 there are up to 101 checks and 100 waits before
            // giving up.
            if (gone || waited >= timeoutMs)
                return;
            if (Wait)
                Wait(PollMs);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
        }
    });
    return gone;
}
