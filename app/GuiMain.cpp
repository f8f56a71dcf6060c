// corvane-gui: the program with its windows. `corvane` starts it (after the
// single-instance and display checks) with its own arguments: none, a URL, or "--"
// and a URL.
#include "app/CliText.h"
#include "app/GuiStart.h"
#include "app/InterruptWatch.h"
#include "app/Startup.h"
#include "engine/CombineParts.h"
#include "engine/MirrorPing.h"
#include "services/HandOverDownload.h"
#include "services/InstanceManager.h"
#include "ui/Form_Main.h"
#include "ui/Form_Splash.h"
#include "ui/GuiPrompter.h"
#include "ui/ThemeIcon.h"

#include <QApplication>
#include <QSessionManager>
#include <QTimer>

namespace {
// The command-line URL becomes a download this long after the window was made.
constexpr int CommandLineUrlDelayMs = 250;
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
    TInstanceManager instance;
    switch (instance.CheckInstance(url.toLocal8Bit())) {
    case TInstanceManager::HandedOver:
        return 0;
    case TInstanceManager::StartFailed:
        PrintError("corvane: " + instance.Error());
        return 1;
    case TInstanceManager::FirstInstance:
    case TInstanceManager::NotHandedOver:
        break;
    }
    const QDateTime lockTakenAt = QDateTime::currentDateTime();
    PrepareProgram();
    PrepareIconTheme();
    // Browser integration: the installer's UpdateBrowserIntegrationSettings() (integration/)
    // is called here, before the window, once it exists.
    TGuiPrompter prompter;
    TForm_Splash splash(lockTakenAt);
    TForm_Main& window = splash.MainWindow();
    instance.OnNewInstance = [&] {
        const QString text = instance.ReceivedText;
        if (text.isEmpty())
            window.ShowAndActivate(); // a plain second start brings the window back
        else
            AddHandedOverDownload(window.DownloadSystem(), text);
    };
    window.ShowAtStart();
    if (!url.isEmpty())
        QTimer::singleShot(CommandLineUrlDelayMs, &window, [&window, url] { AddHandedOverDownload(window.DownloadSystem(), url); });
    TInterruptWatch interrupts;
    interrupts.OnInterrupt = [&] { splash.Close(); };
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window, [&](QSessionManager&) { splash.Close(); });
    const int status = QApplication::exec();
    instance.OnNewInstance = nullptr;
    instance.Shutdown();
    return status;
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
    const int status = Run(url);
    // Nothing of a worker may still run while the program's statics go.
    TCombineParts::WaitForThreads(WorkerWaitMs);
    TMirrorPing::WaitForThreads(WorkerWaitMs);
    return status;
}
