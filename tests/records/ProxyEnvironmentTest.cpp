#include "records/core/SettingsStore.h"

#include "tests/support/TempHome.h"

using ProxyEnvironmentTest = TempHomeTest;

namespace {
void SetOrUnset(const char* name, const char* value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}
}

TEST_F(ProxyEnvironmentTest, ComposesTheDesktopProxiesIntoOneText)
{
    const struct { const char* http; const char* ftp; const char* ftpUpper; const char* text; } cases[] = {
        {nullptr, nullptr, nullptr, ""},
        {"http://proxy.example:3128/", nullptr, nullptr, "http=proxy.example:3128"},
        {nullptr, "ftp://ftpproxy:2121", nullptr, "ftp=ftpproxy:2121"},
        {nullptr, nullptr, "FTPPROXY:21", "ftp=FTPPROXY:21"},
        {"http://p:8080", "p:8080", nullptr, "p:8080"},  // one proxy for both
        {"http://a:1", "http://b:2", nullptr, "http=a:1;ftp=b:2"},
        {"http://user:secret@p.example:3128", nullptr, nullptr, "http=p.example:3128"},  // no password in it
        {"p.example", nullptr, nullptr, "http=p.example:1080"},
        {"http://p.example:/", nullptr, nullptr, "http=p.example:1080"},
        {"http://[::1]:3128", nullptr, nullptr, "http=[::1]:3128"},
        {"http://[::1]", nullptr, nullptr, "http=[::1]:1080"},
        {"  ", nullptr, nullptr, ""},
        {"http://", nullptr, nullptr, ""},
        {"http://:3128", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SetOrUnset("http_proxy", c.http);
        SetOrUnset("ftp_proxy", c.ftp);
        SetOrUnset("FTP_PROXY", c.ftpUpper);
        SCOPED_TRACE(std::string(c.http ? c.http : "-") + " " + (c.ftp ? c.ftp : "-"));
        EXPECT_EQ(SettingsStore::ReadProxySettings(), c.text);
        EXPECT_EQ(SettingsStore::UseProxySettings(), std::string(c.text) != "");
    }
}

TEST_F(ProxyEnvironmentTest, UpperCaseHttpProxyIsIgnored)
{
    // Web servers hand a request's "Proxy:" header to CGI programs as HTTP_PROXY.
    setenv("HTTP_PROXY", "evil.example:80", 1);
    EXPECT_EQ(SettingsStore::ReadProxySettings(), "");
    EXPECT_FALSE(SettingsStore::UseProxySettings());
}

TEST_F(ProxyEnvironmentTest, LoopbackAndNoProxyHostsAreReachedDirectly)
{
    const struct { const char* noProxy; const char* host; bool direct; } cases[] = {
        {nullptr, "localhost", true},
        {nullptr, "LOCALHOST.", true},
        {nullptr, "app.localhost", true},
        {nullptr, "127.0.0.1", true},
        {nullptr, "127.255.0.9", true},
        {nullptr, "::1", true},
        {nullptr, "[::1]", true},
        {nullptr, "::ffff:127.0.0.1", true},
        {nullptr, "128.0.0.1", false},
        {nullptr, "localhost.example.com", false},
        {nullptr, "example.com", false},
        {nullptr, "", false},
        {"*", "anything.example", true},
        {"example.com", "example.com", true},
        {"example.com", "www.Example.COM", true},
        {"example.com", "badexample.com", false},
        {".example.com", "example.com", true},
        {".example.com", "a.b.example.com", true},
        {"*.example.com", "www.example.com", true},
        {"example.com.", "www.example.com", true},
        {"intranet, example.com ,other", "www.example.com", true},
        {"intranet other", "other", true},
        {"10.0.0.0/8", "10.20.30.40", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"192.168.1.0/24", "192.168.1.77", true},
        {"192.168.1.0/24", "192.168.2.1", false},
        {"fd00::/8", "[fd12::1]", true},
        {"10.0.0.0/99", "10.0.0.1", false},
        {"10.0.0.0/8", "ten.example", false},
        {"10.1.2.3", "10.1.2.3", true},
        {"0.1.2.3", "10.1.2.3", false},  // addresses match whole, never as a suffix
        {"", "example.com", false},
        {" , ", "example.com", false},
    };
    for (const auto& c : cases) {
        SetOrUnset("no_proxy", c.noProxy);
        EXPECT_EQ(SettingsStore::BypassesProxy(c.host), c.direct) << (c.noProxy ? c.noProxy : "-") << " / " << c.host;
    }
    unsetenv("no_proxy");
    setenv("NO_PROXY", "example.com", 1);
    EXPECT_TRUE(SettingsStore::BypassesProxy("example.com"));
}
