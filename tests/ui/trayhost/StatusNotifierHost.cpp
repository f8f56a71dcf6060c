/*
 * Runs a Python fake status notifier host as a child process for tests. Start launches it and
 * waits for its ready event. ReadLines turns each JSON line the child prints into the map of tray
 * items seen, keyed by service. The Wait methods poll that map while Qt events run, so new output
 * keeps being read; Send and Stop write text commands to the child.
 */
#include "tests/ui/trayhost/StatusNotifierHost.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {
// The protocol's pixmap: ARGB32 in network byte order.
QImage DecodePixmap(int width, int height, const QByteArray& data)
{
    // Four bytes per pixel, alpha first, then red, green and blue. Data of any length other than
    // width times height times four gives a null image.
    QImage image(width, height, QImage::Format_ARGB32);
    if (data.size() != qsizetype(width) * height * 4)
        return {};
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uchar* p = bytes + (qsizetype(y) * width + x) * 4;
            image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
        }
    }
    return image;
}
}

bool StatusNotifierHost::Start()
{
    QObject::connect(&Process, &QProcess::readyReadStandardOutput, &Process, [this] { ReadLines(); });
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(CORVANE_SOURCE_DIR "/tests/support/FakeStatusNotifierHost.py")});
    // Waits up to 15 seconds and stops early if the child exits; it is true only if the ready
    // event arrived.
    return QTest::qWaitFor([this] { return Ready || Process.state() == QProcess::NotRunning; }, 15000) && Ready;
}

void StatusNotifierHost::Stop()
{
    if (Process.state() == QProcess::NotRunning)
        return;
    Process.write("quit\n");
    if (!Process.waitForFinished(5000)) {
        Process.kill();
        Process.waitForFinished(5000);
    }
    Ready = false;
    Seen.clear();
}

void StatusNotifierHost::ReadLines()
{
    Pending += Process.readAllStandardOutput();
    // Output may arrive in fragments, so bytes stay in Pending until a newline ends a line. Each
    // complete line is cut off before it is handled, and a line that is not a JSON object gives no
    // event and is ignored.
    for (qsizetype end = Pending.indexOf('\n'); end >= 0; end = Pending.indexOf('\n')) {
        const QJsonObject line = QJsonDocument::fromJson(Pending.left(end)).object();
        Pending.remove(0, end + 1);
        const QString event = line.value(QStringLiteral("event")).toString();
        const QString service = line.value(QStringLiteral("service")).toString();
        if (event == QLatin1String("ready")) {
            Ready = true;
        } else if (event == QLatin1String("gone")) {
            Seen.remove(service);
        } else if (event == QLatin1String("item")) {
            // Each icon is an array of width, height and base64 pixel data; a later item event for
            // the same service replaces the earlier one.
            TrayItemSeen item {service, line.value(QStringLiteral("tooltip")).toString(), {}};
            for (const QJsonValue icon : line.value(QStringLiteral("icons")).toArray()) {
                const QJsonArray fields = icon.toArray();
                item.icons.append(DecodePixmap(fields[0].toInt(), fields[1].toInt(),
                                               QByteArray::fromBase64(fields[2].toString().toLatin1())));
            }
            Seen.insert(service, item);
        }
    }
}

std::optional<TrayItemSeen> StatusNotifierHost::WaitForItem(const QRegularExpression& tooltip, int timeoutMs,
                                                            const std::function<bool(const TrayItemSeen&)>& accepted)
{
    std::optional<TrayItemSeen> found;
    (void)QTest::qWaitFor(
        [&] {
            for (const TrayItemSeen& item : std::as_const(Seen)) {
                // Returns the first item in Seen whose tooltip matches and that the optional
                // filter accepts, or nullopt after the timeout.
                if (tooltip.match(item.tooltip).hasMatch() && (!accepted || accepted(item))) {
                    found = item;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool StatusNotifierHost::WaitGone(const QString& service, int timeoutMs)
{
    // True at once for a service that was never seen.
    return QTest::qWaitFor([&] { return !Seen.contains(service); }, timeoutMs);
}

void StatusNotifierHost::Send(const QString& command, const QString& service)
{
    Process.write((command + QLatin1Char(' ') + service + QLatin1Char('\n')).toUtf8());
}
