#pragma once
#include <QStringList>
#include <memory>

// Runs a system command and waits for it, without an event loop: what hanging up a
// dial-up link runs (poff). Tests put a recorder in its place.
class ICommandRunner {
public:
    virtual ~ICommandRunner() = default;
    // The command's exit code; -1 when it could not be started, crashed or did not end
    // within timeoutMs (then it is killed).
    virtual int Run(const QStringList& command, int timeoutMs) = 0;
};

// Starts the program (found on PATH) with its arguments as they stand, no shell.
class TProcessRunner : public ICommandRunner {
public:
    int Run(const QStringList& command, int timeoutMs) override;
};

// The runner hang-ups use. Until the program's own main installs a TProcessRunner it is
// one that runs nothing and answers -1, so no library user or test ends a real link.
ICommandRunner& HangUpRunner();
// Installs runner; returns the one it replaces.
std::unique_ptr<ICommandRunner> SetHangUpRunner(std::unique_ptr<ICommandRunner> runner);
