/*
 * Keeps the process-wide ICommandRunner that hang-ups use in a function-local static. It starts as
 * TNoRunner, which logs the command and returns -1, until SetHangUpRunner swaps in another.
 * TProcessRunner starts the command through QProcess with stdout discarded and stderr forwarded.
 * It blocks until the command ends or the timeout passes, and returns the exit code only for a
 * normal exit.
 */
#include "platform/ras/CommandRunner.h"

#include "platform/base/Guard.h"

#include <QProcess>

namespace {
class TNoRunner : public ICommandRunner {
public:
    int Run(const QStringList& command, int) override
    {
        LogError("function TNoRunner.Run: Integer", qPrintable("not run: " + command.join(' ')));
        return -1;
    }
};

std::unique_ptr<ICommandRunner>& CurrentRunner()
{
    static std::unique_ptr<ICommandRunner> runner = std::make_unique<TNoRunner>();
    return runner;
}
}

int TProcessRunner::Run(const QStringList& command, int timeoutMs)
{
    int exitCode = -1;
    Guarded("function TProcessRunner.Run: Integer", [&] {
        // An empty command starts nothing and yields -1; first() would need an element.
        if (command.isEmpty())
            return;
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(timeoutMs)) {
            // Killed and given a second to be reaped; the result stays -1.
            process.kill();
            process.waitForFinished(1000);
            return;
        }
        // A crash leaves -1 whatever exitCode would report.
        if (process.exitStatus() == QProcess::NormalExit)
            exitCode = process.exitCode();
    });
    return exitCode;
}

ICommandRunner& HangUpRunner()
{
    return *CurrentRunner();
}

std::unique_ptr<ICommandRunner> SetHangUpRunner(std::unique_ptr<ICommandRunner> runner)
{
    std::swap(CurrentRunner(), runner);
    return runner;
}
