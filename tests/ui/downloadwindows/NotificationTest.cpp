/*
 * Tests the desktop notification for a finished download against a private dbus-daemon session
 * bus. PrivateBus starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it. The first test
 * registers FakeNotificationService under the freedesktop name on a connection of its own, then
 * lets NotifyDownloadComplete call Notify. It sends ActionInvoked signals back and checks that the
 * opener gets the folder and the file. The second test leaves the bus without a service and checks
 * that the call returns quickly and opens nothing.
 */
#include "tests/ui/downloadwindows/WindowsHarness.h"
#include "ui/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>

namespace {
const QString Path_ = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// A notification service that records every Notify and answers it with an id.
class FakeNotificationService : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Members other than Notify return false, which leaves them unhandled.
        if (message.member() != QLatin1String("Notify"))
            return false;
        calls << message.arguments();
        // The id is the call count after appending, so the first Notify gets 1, the id that invoke
        // sends back.
        connection.send(message.createReply(QVariant::fromValue(uint(calls.size()))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    QList<QVariantList> calls;
};

// A session bus of the test's own (dbus-daemon), the one QtDBus will use.
class PrivateBus {
public:
    bool Start()
    {
        // --print-address=1 writes the bus address to standard output, and the first line read
        // holds it.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000))
            return false;
        address = QString::fromLocal8Bit(daemon.readLine()).trimmed();
        // The variable is set before the code under test first uses the session bus, so it
        // connects to this daemon.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());
        return !address.isEmpty();
    }
    ~PrivateBus()
    {
        // Each test gets a fresh daemon, and it is gone once the test ends.
        daemon.kill();
        daemon.waitForFinished(5000);
    }
    QString address;

private:
    QProcess daemon;
};
}

using NotificationTest = DownloadWindowsTest;

TEST_F(NotificationTest, CompletedDownloadNotifiesAndItsActionsOpenFileAndFolder)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.Start());
    // A named connection of its own lets the fake service act as a separate peer; it is dropped by
    // the same name at the end.
    QDBusConnection service = QDBusConnection::connectToBus(bus.address, "fake-notifications");
    ASSERT_TRUE(service.isConnected());
    FakeNotificationService fake;
    ASSERT_TRUE(service.registerVirtualObject(Path_, &fake));
    ASSERT_TRUE(service.registerService(Interface));

    NotifyDownloadComplete(Path("dl/file.iso"));
    ASSERT_TRUE(WaitFor([&] { return !fake.calls.isEmpty(); }, 5000));
    const QVariantList call = fake.calls.value(0);
    // Notify takes eight arguments: index 4 is the body and index 5 is the actions list.
    ASSERT_EQ(call.size(), 8);
    EXPECT_EQ(call[4].toString(), "file.iso");
    const QStringList actions = call[5].toStringList();
    EXPECT_TRUE(actions.contains("Open"));
    EXPECT_TRUE(actions.contains("Show in folder"));
    // The id is known once the answer has arrived.
    WaitFor([] { return false; }, 200);

    const auto invoke = [&](const QString& key) {
        QDBusMessage signal = QDBusMessage::createSignal(Path_, Interface, "ActionInvoked");
        signal << uint(1) << key;
        service.send(signal);
    };
    // The actions list alternates key and label, so the key sits just before its label.
    invoke(actions.value(actions.indexOf("Show in folder") - 1));
    ASSERT_TRUE(WaitFor([&] { return opener.opened.size() == 1; }, 5000));
    EXPECT_EQ(opener.opened.value(0), Path("dl"));
    invoke(actions.value(actions.indexOf("Open") - 1));
    ASSERT_TRUE(WaitFor([&] { return opener.opened.size() == 2; }, 5000));
    EXPECT_EQ(opener.opened.value(1), Path("dl/file.iso"));
    QDBusConnection::disconnectFromBus("fake-notifications");
}

TEST_F(NotificationTest, WithoutAServiceNothingWaitsOrOpens)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.Start());
    QElapsedTimer timer;
    timer.start();
    NotifyDownloadComplete(Path("dl/file.iso"));
    // Without a service the call must not block waiting for an answer.
    EXPECT_LT(timer.elapsed(), 100);
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(opener.opened.isEmpty());
}
