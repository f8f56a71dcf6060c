/*
 * Turns a URL into where to connect and what the request lines say, then builds the GET and
 * CONNECT request heads from a THttpRequest. ParseHttpTarget comes first: both builders read only
 * the THttpTarget it filled. BuildGetRequest returns empty bytes with an error when a field would
 * break a line.
 */
#include "platform/net/HttpRequest.h"

#include <QUrl>

namespace {
QByteArray BasicCredentials(const QString& user, const QString& password)
{
    return "Basic " + (user + ':' + password).toUtf8().toBase64();
}

// CR, LF and the other control characters would end a line early or smuggle one in.
bool SafeForHeader(const QByteArray& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

QByteArray HostText(const QString& host)
{
    const QByteArray encoded = host.toUtf8();
    // An IPv6 address contains ':', so it is bracketed to keep a following ":port" apart: "::1"
    // becomes "[::1]".
    return host.contains(':') ? '[' + encoded + ']' : encoded;
}
}

bool ParseHttpTarget(const QString& url, THttpTarget& target, QString& error)
{
    // Surrounding blanks are dropped; the error text below leaves out any password.
    const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != "http" && scheme != "https")) {
        error = QStringLiteral("Not an http or https URL: %1").arg(parsed.toDisplayString(QUrl::RemovePassword));
        return false;
    }
    // Clears what an earlier parse left, so no field outlives its URL.
    target = {};
    target.Tls = scheme == "https";
    target.Host = parsed.host(QUrl::FullyEncoded);
    if (target.Host.isEmpty()) {
        error = QStringLiteral("The URL names no host");
        return false;
    }
    const int defaultPort = target.Tls ? 443 : 80;
    const int port = parsed.port(defaultPort);
    if (port <= 0 || port > 65535) {
        error = QStringLiteral("The URL names an invalid port");
        return false;
    }
    target.Port = quint16(port);
    const QByteArray host = HostText(target.Host);
    target.Origin = host + ':' + QByteArray::number(port);
    target.Authority = port == defaultPort ? host : target.Origin;
    target.PathAndQuery = parsed.path(QUrl::FullyEncoded).toUtf8();
    if (target.PathAndQuery.isEmpty())
        target.PathAndQuery = "/";
    if (parsed.hasQuery())
        target.PathAndQuery += '?' + parsed.query(QUrl::FullyEncoded).toUtf8();
    target.AbsoluteUrl = scheme.toUtf8() + "://" + target.Authority + target.PathAndQuery;
    return true;
}

QByteArray BuildGetRequest(const THttpRequest& request, const THttpTarget& target, bool viaProxy,
                           QString& error)
{
    // A proxy must be told the whole URL; the server itself only the path.
    const QByteArray path = viaProxy ? target.AbsoluteUrl : target.PathAndQuery;
    const QByteArray accept = request.Accept.toUtf8();
    const QByteArray agent = request.UserAgent.toUtf8();
    // Credentials need no check: base64 holds no control characters. A space in the path would
    // split the request line into more parts.
    if (!SafeForHeader(path + accept + agent + target.Authority + request.Referer + request.Cookie)
        || path.contains(' ')) {
        error = QStringLiteral("The request contains control characters");
        return {};
    }
    QByteArray head = "GET " + path + (request.Http11 ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n");
    head += "Accept: " + accept + "\r\n";
    head += "User-Agent: " + agent + "\r\n";
    head += "Host: " + target.Authority + "\r\n";
    if (!request.User.isEmpty())
        head += "Authorization: " + BasicCredentials(request.User, request.Password) + "\r\n";
    if (viaProxy && !request.ProxyUser.isEmpty())
        head += "Proxy-Authorization: " + BasicCredentials(request.ProxyUser, request.ProxyPassword) + "\r\n";
    // Always sent: RangeStart 0 gives "bytes=0-", the whole body.
    head += "Range: bytes=" + QByteArray::number(request.RangeStart) + "-\r\n";
    if (!request.Referer.isEmpty())
        head += "Referer: " + request.Referer + "\r\n";
    if (!request.Cookie.isEmpty())
        head += "Cookie: " + request.Cookie + "\r\n";
    // Keeps one request per connection even under HTTP/1.1.
    if (request.Http11)
        head += "Connection: close\r\n";
    return head + "\r\n";
}

QByteArray BuildConnectRequest(const THttpRequest& request, const THttpTarget& target)
{
    QByteArray head = "CONNECT " + target.Origin + " HTTP/1.0\r\n";
    head += "Host: " + target.Origin + "\r\n";
    if (!request.ProxyUser.isEmpty())
        head += "Proxy-Authorization: " + BasicCredentials(request.ProxyUser, request.ProxyPassword) + "\r\n";
    return head + "\r\n";
}
