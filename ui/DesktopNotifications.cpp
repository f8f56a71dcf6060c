/*
 * Shows a desktop notification for a finished download through the freedesktop Notifications
 * service on the session bus, and opens the file or its folder when the user picks one of its
 * actions. A single long-lived object, parented to the application, listens for the service's
 * ActionInvoked and NotificationClosed signals and keeps a table from notification id to file
 * path. Notify is sent asynchronously, and the id from its reply is recorded only when the reply
 * arrives. Actions are matched to files by that id, and the entry is dropped when the service
 * reports the notification closed.
 */
#include "ui/DesktopNotifications.h"

#include "platform/base/Guard.h"
#include "ui/FileOpener.h"
#include "ui/translation/Translator.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QVariantMap>

namespace {
// Service name, object path and interface of the notification service; the two action keys below
// are what ActionInvoked reports back for the added buttons.
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString OpenAction = QStringLiteral("open");
const QString FolderAction = QStringLiteral("folder");

// The notifications shown and not closed yet, by their id, with the file each names.
class TNotifications : public QObject {
    Q_OBJECT

public:
    explicit TNotifications(QObject* parent) : QObject(parent)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(Service, ObjectPath, Interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(ActionInvoked(uint, QString)));
        bus.connect(Service, ObjectPath, Interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(NotificationClosed(uint, uint)));
    }

    // Created on first use only if an application object exists and the session bus is connected;
    // otherwise returns null and the next call tries again. The QPointer turns null once the
    // application deletes its child, so a deleted object is never returned.
    static TNotifications* Instance()
    {
        static QPointer<TNotifications> instance;
        if (!instance && QCoreApplication::instance() && QDBusConnection::sessionBus().isConnected())
            instance = new TNotifications(QCoreApplication::instance());
        return instance;
    }

    void Show(const QString& path)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(Service, ObjectPath, Interface, QStringLiteral("Notify"));
        const QString name = QFileInfo(path).fileName();
        // Arguments follow Notify's order: application name, id to replace (0 asks for a new one),
        // icon, summary, body, action key/label pairs, hints and timeout, where -1 leaves expiry
        // to the server.
        call << QStringLiteral("Corvane") << uint(0) << QStringLiteral("corvane")
             << Translate(QStringLiteral("Download Complete")) << name
             << QStringList{QStringLiteral("default"), Translate(QStringLiteral("Open")), OpenAction,
                            Translate(QStringLiteral("Open")), FolderAction, Translate(QStringLiteral("Show in folder"))}
             << QVariantMap{{QStringLiteral("category"), QStringLiteral("transfer.complete")}} << int(-1);
        // Not waited for: no service simply means an error answer nobody reads.
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        // path is captured by value because the reply arrives after Show has returned.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher* finished) {
            const QDBusPendingReply<uint> reply = *finished;
            if (!reply.isError())
                Shown.insert(reply.value(), path);
            finished->deleteLater();
        });
    }

public slots:
    // QtDBus delivers the service's signals to these by name.
    void ActionInvoked(uint id, const QString& action)
    {
        Guarded("procedure TNotifications.ActionInvoked", [&] {
            // The service broadcasts these signals for every client's notifications, so ids not in
            // Shown are ignored, including ours whose Notify reply has not come back yet.
            const auto found = Shown.constFind(id);
            if (found == Shown.constEnd())
                return;
            // "default" is the action of clicking the notification body, and it opens the file
            // just like "Open".
            if (action == OpenAction || action == QLatin1String("default"))
                FileOpener().Open(*found);
            else if (action == FolderAction)
                FileOpener().Open(QFileInfo(*found).absolutePath());
        });
    }

    // The second argument is the close reason, which plays no part here.
    void NotificationClosed(uint id, uint) { Shown.remove(id); }

private:
    QHash<uint, QString> Shown;
};
}

void NotifyDownloadComplete(const QString& localFileName)
{
    Guarded("procedure NotifyDownloadComplete(FileName: string)", [&] {
        if (TNotifications* notifications = TNotifications::Instance())
            notifications->Show(localFileName);
    });
}

#include "DesktopNotifications.moc"
