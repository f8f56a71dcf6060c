/*
 * Runs the get subcommand. It parses the arguments, then asks TInstanceManager whether another
 * instance runs. If one does, the URLs go to it and the process exits. Otherwise a TGetSession
 * downloads them on this process's event loop, with URLs handed over by later instances and
 * interrupts passed to the session. Before returning it waits a bounded time for the join and
 * mirror-ping worker threads.
 */
#include "app/GetCommand.h"

#include "app/CliText.h"
#include "app/GetOptions.h"
#include "app/GetOutput.h"
#include "app/GetSession.h"
#include "app/InterruptWatch.h"
#include "app/Startup.h"
#include "engine/CombineParts.h"
#include "engine/MirrorPing.h"
#include "platform/instance/HandOverClient.h"
#include "platform/instance/InstanceFiles.h"
#include "records/Settings.h"
#include "services/InstanceManager.h"

namespace {
// How long the end waits for workers still running (a join stopping, a ping).
constexpr int WorkerWaitMs = 5000;

// The first URL went with the start-up check; the others follow one by one. Said also
// with -q: it is this run's summary.
int HandOver(const TGetOptions& options)
{
    // Starts at 1 because CheckInstance already sent the first URL.
    for (qsizetype i = 1; i < options.Urls.size(); ++i)
        SendHandOver(HandOverSocketPath(), options.Urls[i].toLocal8Bit());
    // The count includes that first URL.
    PrintLine(QStringLiteral("Another instance of corvane is running; handed %1 URL(s) to it")
                  .arg(options.Urls.size()));
    if (!options.LocalOnly.isEmpty())
        PrintLine(QStringLiteral("Not applied there: %1 (only a URL is handed over)").arg(options.LocalOnly.join(", ")));
    return 0;
}

int Download(const TGetOptions& options, TInstanceManager& instance)
{
    PrepareProgram();
    const std::unique_ptr<TGetOutput> output = TGetOutput::Create(options.Quiet);
    TGetSession session(options, *output);
    // While the session runs, URLs from later instances join it and are downloaded in this run.
    instance.OnNewInstance = [&] {
        const THandOverMessage message = instance.ReceivedMessage;
        session.HandedOver(instance.ReceivedText, &message);
    };
    TInterruptWatch interrupts;
    interrupts.OnInterrupt = [&] { session.Interrupt(); };
    const int status = session.Run();
    // The callback captures the session, which ends with this function, so it is cleared before
    // Shutdown.
    instance.OnNewInstance = nullptr;
    instance.Shutdown();
    return status;
}
}

int RunGetCommand(const QStringList& arguments)
{
    // The DefaultDownloadDirectory setting is used only when neither -d nor -o is given.
    const TParsedGet parsed = ParseGetArguments(arguments, Read(Setting::DefaultDownloadDirectory));
    if (!parsed.Options) {
        // Errors from several URL lists arrive joined by newlines; each is printed on its own
        // prefixed line, then the usage.
        for (const QString& reason : parsed.Error.split(u'\n'))
            PrintError("corvane get: " + reason);
        PrintErrorLines(GetUsage);
        return 2;
    }
    const TGetOptions& options = *parsed.Options;
    if (options.Help) {
        PrintLines(GetUsage);
        return 0;
    }
    TInstanceManager instance;
    int status = 1;
    // Urls is non-empty here: parsing refuses an empty list unless help was asked, and help has
    // returned above.
    switch (instance.CheckInstance(options.Urls.first().toLocal8Bit())) {
    case TInstanceManager::HandedOver:
        return HandOver(options);
    case TInstanceManager::StartFailed:
        PrintError("corvane get: " + instance.Error());
        return 1;
    case TInstanceManager::FirstInstance:
        // Only the first instance sets the reply other instances will get while it runs headless.
        instance.SetReply(ReplyTakenHeadless);
        status = Download(options, instance);
        break;
    case TInstanceManager::NotHandedOver:
        // Not handed over: this process downloads the URLs itself.
        status = Download(options, instance);
        break;
    }
    // Nothing of a worker may still run while the program's statics go.
    TCombineParts::WaitForThreads(WorkerWaitMs);
    TMirrorPing::WaitForThreads(WorkerWaitMs);
    return status;
}
