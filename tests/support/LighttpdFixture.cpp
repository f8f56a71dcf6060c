/*
 * Writes a minimal lighttpd config into a temporary folder, runs lighttpd on it in the foreground
 * and waits until it accepts on the chosen loopback port.
 */
#include "tests/support/LighttpdFixture.h"

#include "tests/support/TempHome.h"

#include <QFile>

bool LighttpdFixture::Start(const QString& root)
{
    port = FreeLoopbackPort();
    const QString d = dir.path();
    // Every file goes out as application/octet-stream; the error log stays in the temporary folder
    // for failure messages.
    const QString config = QStringLiteral("server.document-root = \"%1\"\n"
                                          "server.bind = \"127.0.0.1\"\n"
                                          "server.port = %2\n"
                                          "server.errorlog = \"%3/error.log\"\n"
                                          "mimetype.assign = (\"\" => \"application/octet-stream\")\n")
                               .arg(root)
                               .arg(port)
                               .arg(d);
    QFile file(d + "/lighttpd.conf");
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        error = "cannot write lighttpd.conf";
        return false;
    }
    file.close();
    // -D keeps lighttpd in the foreground, so the pid ServerProcess holds is the server itself;
    // Stop also ends a process that started but never listened.
    if (!process.Start("lighttpd", {"-D", "-f", d + "/lighttpd.conf"}, d + "/output.log") || !process.WaitForPort(port)) {
        error = "lighttpd did not start: " + process.Log() + QString::fromLocal8Bit(ReadWholeFile(d + "/error.log"));
        process.Stop();
        return false;
    }
    return true;
}

QString LighttpdFixture::Url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path);
}
