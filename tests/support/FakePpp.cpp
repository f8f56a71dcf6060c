/*
 * Backs FakePpp. The constructor creates the peers and proc folders and installs a recording
 * command runner as the hang-up runner, and the destructor puts the earlier runner back. A process
 * is a folder under proc holding a cmdline file, so starting, ending and checking one are plain
 * folder operations.
 */
#include "tests/support/FakePpp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
class TFakeRunner : public ICommandRunner {
public:
    explicit TFakeRunner(FakePpp& owner) : owner(owner) {}
    int Run(const QStringList& command, int) override
    {
        owner.Commands.append(command.join(' '));
        if (owner.Effect) {
            owner.Effect(command);
            return 0;
        }
        // Without an Effect, reads the live connections from the fake folders and ends each one
        // the command names. poff matches on the entry name; any other command matches on the pid
        // as its last word, so "kill -TERM 42" ends pid 42.
        for (const TRasConnection& link : TDialUp(owner.Paths()).ActiveConnections()) {
            const bool ends = command.first() == "poff" ? link.EntryName == command.value(1)
                                                         : QString::number(link.Pid) == command.last();
            if (ends)
                owner.EndProcess(link.Pid);
        }
        return 0;
    }

private:
    FakePpp& owner;
};
}

FakePpp::FakePpp()
{
    QDir().mkpath(Paths().PeersFolder);
    QDir().mkpath(Paths().ProcFolder);
    // Keeps the runner it replaces so the destructor can restore it.
    previous = SetHangUpRunner(std::make_unique<TFakeRunner>(*this));
}

FakePpp::~FakePpp()
{
    SetHangUpRunner(std::move(previous));
}

std::unique_ptr<TDialUp> FakePpp::DialUp()
{
    auto dialUp = std::make_unique<TDialUp>(Paths());
    // Wait never sleeps; it only adds the requested milliseconds to Waited.
    dialUp->Wait = [this](int ms) { Waited += ms; };
    return dialUp;
}

void FakePpp::AddPeer(const QString& name)
{
    QFile file(Paths().PeersFolder + "/" + name);
    file.open(QIODevice::WriteOnly);
    file.write("noauth\n");
}

void FakePpp::StartProcess(qint64 pid, const QStringList& arguments)
{
    const QString folder = Paths().ProcFolder + "/" + QString::number(pid);
    QDir().mkpath(folder);
    QFile file(folder + "/cmdline");
    file.open(QIODevice::WriteOnly);
    // Each argument is written in local 8-bit encoding followed by a NUL, which gives the cmdline
    // form shown in the header.
    for (const QString& argument : arguments)
        file.write(argument.toLocal8Bit() + '\0');
}

void FakePpp::EndProcess(qint64 pid)
{
    QDir(Paths().ProcFolder + "/" + QString::number(pid)).removeRecursively();
}

bool FakePpp::Running(qint64 pid) const
{
    return QFileInfo::exists(Paths().ProcFolder + "/" + QString::number(pid));
}
