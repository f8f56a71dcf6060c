#pragma once
#include "platform/ras/CommandRunner.h"
#include "platform/ras/DialUp.h"

#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// A dial-up system of a test's own: a peers folder, a /proc with the processes the
// test starts, and, for its lifetime, a hang-up runner that records each command and
// plays its effect (by default: poff <peer> and kill -TERM <pid> end those processes).
class FakePpp {
public:
    FakePpp();
    ~FakePpp();

    // A TDialUp on these folders whose waits return at once, adding to Waited.
    std::unique_ptr<TDialUp> DialUp();
    TDialUp::TPaths Paths() const { return {dir.path() + "/peers", dir.path() + "/proc"}; }

    void AddPeer(const QString& name);
    // A process with its NUL-separated command line, "pppd\0call\0isp\0" written
    // here as {"pppd", "call", "isp"}.
    void StartProcess(qint64 pid, const QStringList& arguments);
    void EndProcess(qint64 pid);
    bool Running(qint64 pid) const;

    // Each command run, its words joined by blanks, in order.
    QStringList Commands;
    // Runs for each command instead of the default effect when set.
    std::function<void(const QStringList& command)> Effect;
    int Waited = 0;

private:
    QTemporaryDir dir;
    std::unique_ptr<ICommandRunner> previous;
};
