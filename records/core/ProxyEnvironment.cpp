// The desktop's proxy settings on Linux: the http_proxy / ftp_proxy / no_proxy
// environment as curl and wget read it, offered in the text form the settings dialog
// splits ("host:port" or "http=host:port;ftp=host:port").
#include "records/core/SettingsStore.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace SettingsStore {
namespace {
// curl's port for a proxy named without one.
constexpr const char* DefaultProxyPort = "1080";

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The lower-case name first; the upper-case one where the tools accept it (never
// HTTP_PROXY, which CGI programs receive from request headers).
std::string EnvEither(const char* lower, const char* upper)
{
    const std::string value = Env(lower);
    return value.empty() ? Env(upper) : value;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "http://user:secret@proxy.example:3128/" -> "proxy.example:3128"; "" when unusable.
std::string ProxyHostPort(const std::string& variable)
{
    std::string value = Trim(variable);
    if (const size_t scheme = value.find("://"); scheme != std::string::npos)
        value.erase(0, scheme + 3);
    value = value.substr(0, value.find_first_of("/?#"));
    if (const size_t at = value.rfind('@'); at != std::string::npos)
        value.erase(0, at + 1);
    if (value.empty())
        return {};
    size_t hostEnd = 0;
    if (value[0] == '[') {
        hostEnd = value.find(']');
        if (hostEnd == std::string::npos)
            return {};
    }
    const size_t colon = value.find(':', hostEnd);
    if (colon == 0)
        return {};
    if (colon == std::string::npos)
        return value + ":" + DefaultProxyPort;
    if (colon + 1 == value.size())
        return value + DefaultProxyPort;
    return value;
}

std::string HttpProxy()
{
    return ProxyHostPort(Env("http_proxy"));
}

std::string FtpProxy()
{
    return ProxyHostPort(EnvEither("ftp_proxy", "FTP_PROXY"));
}

struct TAddress {
    int Family = 0;
    unsigned char Bytes[16] = {};
    int Bits() const { return Family == AF_INET ? 32 : 128; }
};

std::optional<TAddress> ParseAddress(const std::string& text)
{
    TAddress address;
    if (inet_pton(AF_INET, text.c_str(), address.Bytes) == 1)
        address.Family = AF_INET;
    else if (inet_pton(AF_INET6, text.c_str(), address.Bytes) == 1)
        address.Family = AF_INET6;
    else
        return std::nullopt;
    return address;
}

bool SamePrefix(const TAddress& a, const TAddress& b, int bits)
{
    if (a.Family != b.Family || bits < 0 || bits > a.Bits())
        return false;
    const int whole = bits / 8, rest = bits % 8;
    if (std::memcmp(a.Bytes, b.Bytes, size_t(whole)) != 0)
        return false;
    const unsigned mask = (0xFF00u >> rest) & 0xFF;
    return rest == 0 || (a.Bytes[whole] & mask) == (b.Bytes[whole] & mask);
}

// Lower case, without brackets and without the root's trailing dot.
std::string NormalHost(const std::string& text)
{
    std::string host = LowerAscii(Trim(text));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    return host;
}

bool IsLoopback(const std::string& host, const std::optional<TAddress>& address)
{
    if (host == "localhost" || EndsWith(host, ".localhost"))
        return true;
    if (!address)
        return false;
    static const TAddress loopback4 = *ParseAddress("127.0.0.0");
    static const TAddress loopback6 = *ParseAddress("::1");
    static const TAddress mapped4 = *ParseAddress("::ffff:127.0.0.0");
    return SamePrefix(*address, loopback4, 8) || SamePrefix(*address, loopback6, 128) ||
           SamePrefix(*address, mapped4, 104);
}

// One no_proxy entry: a name matches itself and every name below it (".example.com",
// "example.com" and "*.example.com" alike); an address matches itself; "a/bits" a range.
bool MatchesEntry(const std::string& host, const std::optional<TAddress>& address, std::string entry)
{
    if (const size_t slash = entry.find('/'); slash != std::string::npos) {
        const auto range = ParseAddress(NormalHost(entry.substr(0, slash)));
        const std::string bits = entry.substr(slash + 1);
        const bool number = !bits.empty() && bits.size() <= 3 && bits.find_first_not_of("0123456789") == std::string::npos;
        if (!address || !range || !number)
            return false;
        return SamePrefix(*address, *range, std::stoi(bits));
    }
    if (entry.rfind("*.", 0) == 0)
        entry.erase(0, 1);
    while (!entry.empty() && entry.front() == '.')
        entry.erase(0, 1);
    entry = NormalHost(entry);
    if (entry.empty())
        return false;
    if (address) {
        const auto other = ParseAddress(entry);
        return other && SamePrefix(*address, *other, address->Bits());
    }
    return host == entry || EndsWith(host, "." + entry);
}
}

std::string ReadProxySettings()
{
    const std::string http = HttpProxy(), ftp = FtpProxy();
    if (http == ftp)
        return http;
    std::string text;
    if (!http.empty())
        text = "http=" + http;
    if (!ftp.empty())
        text += (text.empty() ? "" : ";") + std::string("ftp=") + ftp;
    return text;
}

bool UseProxySettings()
{
    return !HttpProxy().empty() || !FtpProxy().empty();
}

bool BypassesProxy(const std::string& hostText)
{
    const std::string host = NormalHost(hostText);
    if (host.empty())
        return false;
    const std::optional<TAddress> address = ParseAddress(host);
    if (IsLoopback(host, address))
        return true;
    const std::string list = EnvEither("no_proxy", "NO_PROXY");
    size_t start = 0;
    while (start < list.size()) {
        const size_t end = std::min(list.find_first_of(", \t", start), list.size());
        const std::string entry = LowerAscii(list.substr(start, end - start));
        if (entry == "*" || (!entry.empty() && MatchesEntry(host, address, entry)))
            return true;
        start = end + 1;
    }
    return false;
}

}
