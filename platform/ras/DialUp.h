#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// One running dial-up link: a pppd process and the peer it was called with (empty
// when it was started without "call <peer>").
struct TRasConnection {
    qint64 Pid = 0;
    QString EntryName;
    bool operator==(const TRasConnection&) const = default;
};

// Where the phone book and the process list are read; tests point both into a temp
// folder.
struct TDialUpPaths {
    QString PeersFolder = QStringLiteral("/etc/ppp/peers");
    QString ProcFolder = QStringLiteral("/proc");
};

// Dial-up networking over pppd: the phone book is the peers folder (one file per
// entry), the active connections are the running pppd processes, and a link is hung
// up with poff (or a TERM signal for a pppd without a peer name) through
// HangUpRunner().
class TDialUp {
public:
    using TPaths = TDialUpPaths;
    explicit TDialUp(TPaths paths = {}) : Paths(std::move(paths)) {}

    // The phone-book entries by name: regular files of the peers folder, without hidden
    // files, editor backups and package leftovers. Empty when there is no such folder.
    QStringList Entries() const;
    // The running pppd processes, by process id.
    QList<TRasConnection> ActiveConnections() const;
    // Asks the link to end and waits, polling every PollMs, until its process is gone
    // or timeoutMs has passed; true when it is gone. The wait blocks: it runs no event
    // loop, so nothing else happens in the program meanwhile.
    bool HangUp(const TRasConnection& connection, int timeoutMs = HangUpTimeoutMs) const;
    // The command that ends a link.
    static QStringList HangUpCommand(const TRasConnection& connection);
    // Parses one process's NUL-separated command line; false when it is no pppd.
    static bool ParsePppdCommandLine(const QByteArray& cmdline, QString& entryName);

    static constexpr int HangUpTimeoutMs = 5000;
    static constexpr int PollMs = 50;
    // Names longer than this are no phone-book entries.
    static constexpr int MaxEntryNameLength = 256;

    // Waits between two polls; unset, the thread sleeps. Tests give one that returns.
    std::function<void(int ms)> Wait;

private:
    bool Running(qint64 pid) const;

    TPaths Paths;
};
