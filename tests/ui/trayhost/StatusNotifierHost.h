#pragma once
#include <QImage>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <optional>

// An item as the fake host last read it.
struct TrayItemSeen {
    QString service;
    QString tooltip;
    QList<QImage> icons;
};

// The fake StatusNotifier watcher and host (tests/support/FakeStatusNotifierHost.py)
// on the session bus the test runs on: what the tray icons registered with it, and the
// clicks it sends them.
class StatusNotifierHost {
public:
    ~StatusNotifierHost() { Stop(); }
    // Starts the host and waits until it owns the watcher's name.
    bool Start();
    // Ends it and waits until its name has left the bus.
    void Stop();

    // Runs the event loop until an item whose tooltip matches is registered (and, when
    // given, accepted holds for it); none after timeoutMs.
    std::optional<TrayItemSeen> WaitForItem(const QRegularExpression& tooltip, int timeoutMs = 15000,
                                            const std::function<bool(const TrayItemSeen&)>& accepted = {});
    // Runs the event loop until the item has left the host.
    bool WaitGone(const QString& service, int timeoutMs = 15000);
    // A click ("activate"), middle click ("secondary") or menu request ("menu").
    void Send(const QString& command, const QString& service);

    const QMap<QString, TrayItemSeen>& Items() const { return Seen; }

private:
    void ReadLines();

    QProcess Process;
    QByteArray Pending;
    QMap<QString, TrayItemSeen> Seen;
    bool Ready = false;
};
