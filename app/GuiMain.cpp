// corvane-gui: the program with its windows. `corvane` starts it (after the
// single-instance and display checks) with its own arguments: none, a URL, or "--"
// and a URL.
#include "app/CliText.h"
#include "app/DisplayHold.h"
#include "app/GuiSession.h"
#include "app/GuiStart.h"
#include "app/InterruptWatch.h"
#include "engine/CombineParts.h"
#include "engine/MirrorPing.h"
#include "platform/base/CpuReport.h"
#include "services/SystemControls.h"
#include "ui/GuiPrompter.h"

#include <QApplication>
#include <memory>

namespace {
// How long the end waits for workers still running (a join stopping, a ping).
constexpr int WorkerWaitMs = 2000;
// How long the start waits for an X display that is resetting.
constexpr int DisplayWaitMs = 3000;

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
    // From here on SIGTERM and SIGINT close the program as its window does, also while
    // it is still starting (the window closes as soon as it exists).
    TInterruptWatch interrupts;
    interrupts.OnInterrupt = [&] { session.Close(); };
    if (const std::optional<int> status = session.Start())
        return *status;
    return QApplication::exec();
}
}

int main(int argc, char** argv)
{
    const QString url = UrlArgument(argc, argv);
    auto display = std::make_unique<TDisplayHold>();
    QString why;
    if (!display->Take(DisplayWaitMs, why)) {
        PrintError(QStringLiteral("corvane-gui: cannot open the window: ") + why);
        return 1;
    }
    // Qt sees no argument of ours: a URL must never be read as one of its options.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    display.reset(); // the toolkit holds its own connection now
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
