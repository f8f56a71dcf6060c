#pragma once
#include "tests/support/ServerProcess.h"

#include <QTemporaryDir>

// lighttpd serving a folder on a free loopback port with its own temporary config, in
// the foreground; stopped by pid when the object goes. It ignores Range on HTTP/1.0
// (a 200 with the whole file) and honours it on HTTP/1.1.
class LighttpdFixture {
public:
    bool Start(const QString& root);
    quint16 Port() const { return port; }
    // "http://127.0.0.1:<port>/<path>".
    QString Url(const QString& path) const;
    // Why Start failed, with lighttpd's log.
    const QString& Error() const { return error; }

private:
    QTemporaryDir dir;
    ServerProcess process;
    quint16 port = 0;
    QString error;
};
