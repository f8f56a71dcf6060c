#include "records/Url.h"
#include "records/core/UrlSplit.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {
struct ParseCase {
    const char* Text;
    const char* Protocol;
    const char* User;
    const char* Password;
    const char* Host;
    int Port;
    const char* Dir;
    const char* FileName;
    const char* Query;
    const char* Extension;
    const char* Rebuilt;
};

const ParseCase ParseCases[] = {
    // Text, Protocol, User, Password, Host, Port, Dir, FileName, Query, Extension, GetUrl
    {"www.example.com/files/a.zip", "http", "", "", "www.example.com", 80, "/files/", "a.zip", "", "zip",
     "http://www.example.com:80/files/a.zip"},
    {"ftp://joe:s3cret@ftp.example.com:2121/pub/b.tar.gz", "ftp", "joe", "s3cret", "ftp.example.com", 2121,
     "/pub/", "b.tar.gz", "", "gz", "ftp://joe:s3cret@ftp.example.com:2121/pub/b.tar.gz"},
    {"http://example.com/get.php?id=7", "http", "", "", "example.com", 80, "/", "get.php", "?id=7", "php?id=7",
     "http://example.com:80/get.php?id=7"},
    {"ftp.example.com/pub/c.iso", "ftp", "anonymous", AnonymousFtpPassword, "ftp.example.com", 21, "/pub/",
     "c.iso", "", "iso", "ftp://anonymous:ftp@example.org@ftp.example.com:21/pub/c.iso"},
    {"http://example.com", "http", "", "", "example.com", 80, "/", "", "", "", "http://example.com:80/"},
    {"http://joe@example.com/x", "http", "joe", "", "example.com", 80, "/", "x", "", "",
     "http://joe@example.com:80/x"},
    {"gopher://example.com/x.txt", "gopher", "", "", "example.com", 0, "/", "x.txt", "", "txt",
     "gopher://example.com:0/x.txt"},
    {"https://example.com/a.zip", "https", "", "", "example.com", 443, "/", "a.zip", "", "zip",
     "https://example.com:443/a.zip"},
    {"HTTP://Example.COM:8080/A.ZIP", "http", "", "", "Example.COM", 8080, "/", "A.ZIP", "", "ZIP",
     "http://Example.COM:8080/A.ZIP"},
    // User information and port belong to the authority only.
    {"http://a.com/dl?ref=x@evil.com", "http", "", "", "a.com", 80, "/", "dl", "?ref=x@evil.com", "com",
     "http://a.com:80/dl?ref=x@evil.com"},
    {"http://a.com/path:8080/f.zip", "http", "", "", "a.com", 80, "/path:8080/", "f.zip", "", "zip",
     "http://a.com:80/path:8080/f.zip"},
    {"http://a.com:8080", "http", "", "", "a.com", 8080, "/", "", "", "", "http://a.com:8080/"},
    {"http://a.com?x=1", "http", "", "", "a.com", 80, "/", "", "?x=1", "", "http://a.com:80/?x=1"},
    {"http://u:pa:ss@a@b.com/", "http", "u", "pa:ss@a", "b.com", 80, "/", "", "", "", "http://u:pa:ss@a@b.com:80/"},
    {"http://a.com/f.zip#frag", "http", "", "", "a.com", 80, "/", "f.zip", "", "zip", "http://a.com:80/f.zip"},
    {"http://a.com#top", "http", "", "", "a.com", 80, "/", "", "", "", "http://a.com:80/"},
    // A port text that is no number leaves port 0 and the host as it was.
    {"http://a.com:abc/x", "http", "", "", "a.com:abc", 0, "/", "x", "", "", "http://a.com:abc:0/x"},
    {"http://a.com:99999/x", "http", "", "", "a.com:99999", 0, "/", "x", "", "", "http://a.com:99999:0/x"},
    {"http://[::1]:8080/x", "http", "", "", "::1", 8080, "/", "x", "", "", "http://[::1]:8080/x"},
    {"http://[::1]/x", "http", "", "", "::1", 80, "/", "x", "", "", "http://[::1]:80/x"},
    {"http://[fe80::1%25eth0]:8080/x", "http", "", "", "fe80::1%25eth0", 8080, "/", "x", "", "",
     "http://[fe80::1%25eth0]:8080/x"},
    // ftp file names keep their "?".
    {"ftp://a.com/f?x.zip", "ftp", "anonymous", AnonymousFtpPassword, "a.com", 21, "/", "f?x.zip", "", "zip",
     "ftp://anonymous:ftp@example.org@a.com:21/f?x.zip"},
    // A "://" inside a query makes no scheme of the text before it.
    {"www.a.com/r?u=http://b.com/f.zip", "http", "", "", "www.a.com", 80, "/r?u=http://b.com/", "f.zip", "", "zip",
     "http://www.a.com:80/r?u=http://b.com/f.zip"},
    {"mailto:joe@example.com", "Unknown", "", "", "", 0, "", "", "", "", "Unknown://:0"},
    {"bare", "Unknown", "", "", "", 0, "", "", "", "", "Unknown://:0"},
    {"", "Unknown", "", "", "", 0, "", "", "", "", "Unknown://:0"},
};
}

TEST(Url, SplitsTextIntoParts)
{
    for (const ParseCase& c : ParseCases) {
        SCOPED_TRACE(c.Text);
        const TUrl url{QString::fromUtf8(c.Text)};
        EXPECT_EQ(url.Url, QString::fromUtf8(c.Text));
        EXPECT_EQ(url.Protocol, c.Protocol);
        EXPECT_EQ(url.User, c.User);
        EXPECT_EQ(url.Password, c.Password);
        EXPECT_EQ(url.Host, c.Host);
        EXPECT_EQ(url.Port, c.Port);
        EXPECT_EQ(url.Dir, c.Dir);
        EXPECT_EQ(url.FileName, c.FileName);
        EXPECT_EQ(url.Query, c.Query);
        EXPECT_EQ(url.Extension, c.Extension);
        EXPECT_EQ(url.GetUrl(), c.Rebuilt);
    }
}

TEST(Url, RebuiltUrlParsesToTheSameParts)
{
    for (const ParseCase& c : ParseCases) {
        const TUrl first{QString::fromUtf8(c.Text)};
        if (first.Protocol == "Unknown" || first.Port == 0)
            continue;
        SCOPED_TRACE(c.Text);
        const TUrl again{first.GetUrl()};
        EXPECT_EQ(again.GetUrl(), first.GetUrl());
        EXPECT_EQ(again.Host, first.Host);
        EXPECT_EQ(again.PathAndQuery(), first.PathAndQuery());
    }
}

TEST(Url, ControlCharactersArePercentEncodedWhenMade)
{
    const QString text = QStringLiteral("http://a.com/x\r\nHost: evil") + QChar(0) + QStringLiteral("\x7f\t.zip");
    const TUrl url(text);
    EXPECT_EQ(url.Url, "http://a.com/x%0D%0AHost: evil%00%7F%09.zip");
    EXPECT_EQ(url.FileName, "x%0D%0AHost: evil%00%7F%09.zip");
    EXPECT_EQ(url.GetUrl(), "http://a.com:80/x%0D%0AHost: evil%00%7F%09.zip");
    const TUrl header(QStringLiteral("http://a.com\r\n/x"));
    EXPECT_EQ(header.Host, "a.com%0D%0A");
    // Text above DEL, such as UTF-8 file names, stays as it is.
    EXPECT_EQ(TUrl(QStringLiteral("http://a.com/Grüße.zip")).FileName, QStringLiteral("Grüße.zip"));
}

TEST(Url, MaskedUrlHidesOnlyThePassword)
{
    const struct {
        const char* Text;
        const char* Masked;
    } cases[] = {
        {"ftp://joe:s3cret@h.com/x", "ftp://joe:****@h.com/x"},
        {"http://joe:p@ss@h.com:81/x?a=b", "http://joe:****@h.com:81/x?a=b"},
        {"http://joe@h.com/x", "http://joe@h.com/x"},
        {"http://h.com/x?u=a:b@c", "http://h.com/x?u=a:b@c"},
        {"http://joe:@h.com/", "http://joe:@h.com/"},
        {"bare:text@x", "bare:text@x"},
        // Read with the scheme a text without one is given, as the URL itself is.
        {"ftpuser:secret@h.com/x", "ftpuser:****@h.com/x"},
        {"www.h.com:pw@h.com/x", "www.h.com:****@h.com/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TUrl(QString::fromUtf8(c.Text)).MaskedUrl(), c.Masked) << c.Text;
    const TUrl anonymous(QStringLiteral("ftp://a.com/f"));
    EXPECT_EQ(MaskedUrlText(anonymous.GetUrl()), "ftp://anonymous:****@a.com:21/f");
}

TEST(Url, ExtensionOfTheLastComponent)
{
    EXPECT_EQ(ExtractFileExt("/a.b/c.tar.gz"), ".gz");
    EXPECT_EQ(ExtractFileExt("/a.b/readme"), "");
    EXPECT_EQ(ExtensionOf("a.zip"), "zip");
    EXPECT_EQ(ExtensionOf("noext"), "");
    EXPECT_EQ(ExtensionOf("trailing."), "");
}

namespace {
// Mirrors owned by the test; the list under test only points at them.
struct MirrorsFixture : testing::Test {
    std::vector<std::unique_ptr<TFileMirror>> Owned;
    TFileMirror* Make(const QString& url, int ping = PingTimeUnknown)
    {
        Owned.push_back(std::make_unique<TFileMirror>(url));
        Owned.back()->PingTime = ping;
        return Owned.back().get();
    }
    TMirrorList ListWithPings(std::initializer_list<int> pings)
    {
        TMirrorList list;
        for (const int ping : pings)
            list.Add(Make(QStringLiteral("http://m%1.com/f").arg(list.Count()), ping));
        return list;
    }
};
}

TEST_F(MirrorsFixture, NewMirrorHasNoPingAndNoError)
{
    const TFileMirror* mirror = Make(QStringLiteral("http://a.com/f"));
    EXPECT_EQ(mirror->PingTime, 9999);
    EXPECT_EQ(mirror->ErrorState, fmeNone);
    EXPECT_EQ(mirror->ServerAvgPing, 0);
    EXPECT_EQ(mirror->DomainAvgSpeed, 0);
    EXPECT_EQ(int(fmeFileSizeMismatch), 6);
}

TEST_F(MirrorsFixture, InsertSortedGoesBeforeTheFirstNotFaster)
{
    const struct {
        std::initializer_list<int> Pings;
        int NewPing;
        int ExpectedIndex;
    } cases[] = {
        {{10, 40, 9999}, 40, 1},
        {{10, 20}, 40, 2},
        {{}, 40, 0},
        {{50, 60}, 40, 0},
        {{-5, 10}, 0, 1},
    };
    for (const auto& c : cases) {
        TMirrorList list = ListWithPings(c.Pings);
        TFileMirror* mirror = Make(QStringLiteral("http://new.com/f"), c.NewPing);
        list.InsertSorted(mirror);
        EXPECT_EQ(list.IndexOf(mirror), c.ExpectedIndex) << "ping " << c.NewPing;
        EXPECT_EQ(list.Count(), int(c.Pings.size()) + 1);
        for (int i = 1; i < list.Count(); ++i)
            EXPECT_LE(list.Get(i - 1)->PingTime, list.Get(i)->PingTime);
    }
}

TEST_F(MirrorsFixture, GetMirrorMatchesTheExactTextFromTheFront)
{
    TMirrorList list;
    TFileMirror* first = Make(QStringLiteral("http://a.com/f.zip"));
    list.Add(Make(QStringLiteral("http://b.com/f.zip")));
    list.Add(first);
    list.Add(Make(QStringLiteral("http://a.com/f.zip")));
    EXPECT_EQ(list.GetMirror(QStringLiteral("http://a.com/f.zip")), first);
    EXPECT_EQ(list.GetMirror(QStringLiteral("http://A.com/f.zip")), nullptr);
    EXPECT_EQ(list.GetMirror(QStringLiteral("http://a.com:80/f.zip")), nullptr);
    EXPECT_EQ(list.Get(3), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(1), first);
}

TEST(MirrorList, DeleteAndFreeAllMirrorsEmptiesTheList)
{
    TMirrorList list;
    list.Add(new TFileMirror(QStringLiteral("http://a.com/f")));
    list.Add(new TFileMirror(QStringLiteral("http://b.com/f")));
    list.DeleteAndFreeAllMirrors();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Get(0), nullptr);
}
