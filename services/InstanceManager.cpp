/*
 * Decides at start-up whether this process is the single instance. CheckInstance prepares the
 * runtime folder and tries the instance lock. Holding the lock leads to Serve, which listens on
 * the hand-over socket and routes each message through Receive to OnNewInstance. A lock held
 * elsewhere leads to HandOver, which sends the argument and judges the reply. The member error is
 * filled by whichever step fails, and CheckInstance logs it once when the outcome is StartFailed.
 * CheckInstances is the scheme filter the first instance applies to every received text.
 */
#include "services/InstanceManager.h"

#include "platform/base/Guard.h"
#include "platform/instance/HandOverServer.h"
#include "platform/instance/InstanceFiles.h"
#include "records/Url.h"

#include <utility>

TInstanceManager::TInstanceManager(THandOverWait wait) : wait(std::move(wait)) {}

TInstanceManager::~TInstanceManager()
{
    // Shutdown drops the server so the socket goes. The lock member is released only as the
    // manager itself is destroyed.
    Guarded("destructor TInstanceManager.Destroy", [&] { Shutdown(); });
}

TInstanceManager::TStartup TInstanceManager::CheckInstance(const QByteArray& argument, bool serve)
{
    TStartup result = StartFailed;
    Guarded("function TInstanceManager.CheckInstance(Argument: string): TStartup", [&] {
        // Cleared so that a failure logged below never carries text from an earlier call.
        error.clear();
        if (!PrepareRuntimeFolder(error))
            return;
        switch (lock.Acquire(InstanceLockPath())) {
        case TInstanceLock::Acquired:
            if (!serve) {
                // Without serving, the lock goes back at once. The result is still FirstInstance,
                // but IsFirstInstance stays false because no server exists.
                lock.Release();
                result = FirstInstance;
                return;
            }
            result = Serve(argument);
            return;
        case TInstanceLock::HeldElsewhere:
            result = HandOver(argument);
            return;
        case TInstanceLock::Failed:
            error = lock.Error();
            return;
        }
    });
    // The single place every failed path is logged, including failures inside Serve.
    if (result == StartFailed)
        LogError("function TInstanceManager.CheckInstance(Argument: string): TStartup", error.toLocal8Bit().constData());
    return result;
}

TInstanceManager::TStartup TInstanceManager::Serve(const QByteArray& argument)
{
    server = std::make_unique<THandOverServer>();
    server->OnMessage = [this](const THandOverMessage& message) { Receive(message); };
    // The lock is handed to Listen along with the socket path.
    switch (server->Listen(HandOverSocketPath(), lock)) {
    case THandOverServer::Listening:
        return FirstInstance;
    case THandOverServer::LiveElsewhere:
        // An instance whose lock file was removed behind it still serves: it stays
        // the one instance and gets the argument.
        server.reset();
        // Released before handing over, so this process holds nothing while it acts as a later
        // instance.
        lock.Release();
        return HandOver(argument);
    case THandOverServer::Failed:
        break;
    }
    // The error is read before the reset, which destroys the server that holds it.
    error = server->Error();
    server.reset();
    lock.Release();
    return StartFailed;
}

TInstanceManager::TStartup TInstanceManager::HandOver(const QByteArray& argument)
{
    const THandOverResult sent = SendHandOver(HandOverSocketPath(), argument, 0, wait);
    // Kept for HandOverReply. A reply of 1 or 2, or no connection, gives HandedOver; a connection
    // answered with 0 gives NotHandedOver.
    reply = sent.Reply;
    // Not reaching the first instance within the wait also counts as done.
    return !sent.Connected || sent.Reply > 0 ? HandedOver : NotHandedOver;
}

void TInstanceManager::Receive(const THandOverMessage& message)
{
    Guarded("procedure TInstanceManager.Receive(Message: TWMCopyData)", [&] {
        ReceivedText = QString::fromLocal8Bit(message.Text);
        ReceivedData = message.Data;
        ReceivedMessage = message;
        // All three fields are set before the handler runs, so it can read the whole message.
        if (const auto handler = OnNewInstance) // a copy: the handler may destroy us
            handler();
    });
}

void TInstanceManager::SetReply(qint64 value)
{
    // Without a server, as in a later instance or after Shutdown, the value is dropped.
    if (server)
        server->Reply = value;
}

void TInstanceManager::Shutdown()
{
    Guarded("procedure TInstanceManager.Shutdown", [&] {
        // Only the server goes; the lock is left held.
        server.reset();
        ReceivedText.clear();
        ReceivedMessage = {};
    });
}

bool CheckInstances(const QString& text, const TAddDownload& addDownload)
{
    bool added = false;
    Guarded("procedure TForm_Splash.CheckInstances", [&] {
        const TUrl url(text);
        if (url.Protocol != QLatin1String("http") && url.Protocol != QLatin1String("https")
            && url.Protocol != QLatin1String("ftp"))
            return;
        // An empty callback still yields true, so a caller can ask only whether the text is a
        // download URL.
        if (addDownload)
            addDownload(url);
        added = true;
    });
    return added;
}
