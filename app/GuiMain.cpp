// corvane-gui: the program with its windows. `corvane` starts it (after the
// single-instance and display checks) with its own arguments: none, a URL, or "--"
// and a URL.
#include "app/GuiSession.h"
#include "app/GuiStart.h"
#include "app/InterruptWatch.h"
#include "engine/CombineParts.h"
#include "engine/MirrorPing.h"
#include "platform/base/CpuReport.h"
#include "services/SystemControls.h"
#include "ui/GuiPrompter.h"

#include <QApplication>

namespace {
// How long the end waits for workers still running (a join stopping, a ping).
constexpr int WorkerWaitMs = 2000;

QString UrlArgument(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return WindowStartArgument(arguments).value_or(QString());
}

int Run(const QString& url)
{
    TGuiPrompter prompter;
    TGuiSession session(url);
    if (const std::optional<int> status = session.Start())
        return *status;
    TInterruptWatch interrupts;
    interrupts.OnInterrupt = [&] { session.Close(); };
    return QApplication::exec();
}
}

int main(int argc, char** argv)
{
    const QString url = UrlArgument(argc, argv);
    // Qt sees no argument of ours: a URL must never be read as one of its options.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane"));
    InstallSystemControls();
    const int status = Run(url);
    ReportThreadCpuTime();
    // Nothing of a worker may still run while the program's statics go.
    TCombineParts::WaitForThreads(WorkerWaitMs);
    TMirrorPing::WaitForThreads(WorkerWaitMs);
    return status;
}
