#include "records/SiteManager.h"

#include <gtest/gtest.h>

namespace {
// Slots are only queued and handed back, never used, so any distinct addresses do.
TPartDownloadSlot* FakeSlot(int n)
{
    static char storage[8];
    return reinterpret_cast<TPartDownloadSlot*>(&storage[n]);
}

const TUrl Site(QStringLiteral("http://site.com/f.zip"));
}

TEST(SiteManager, UnknownHostHasNoCredentials)
{
    TSiteManager store;
    const TUrl withUser(QStringLiteral("http://joe:pw@site.com/f.zip"));
    store.SetUserPass(withUser, "", withUser.User, withUser.Password);
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.GetUser(withUser, ""), "");
    EXPECT_EQ(store.GetPass(withUser, ""), "");
    EXPECT_EQ(store.NextWaitingSlot(withUser, ""), nullptr);
}

// Credentials belong to a server (scheme, host and port) and realm; another realm of
// the same server falls back to its first entry, another server never gets them.
TEST(SiteManager, CredentialsBelongToTheServerAndRealm)
{
    TSiteManager store;
    store.AddWaitingSlot(Site, "first", FakeSlot(0));
    store.AddWaitingSlot(Site, "second", FakeSlot(1));
    ASSERT_EQ(store.Count(), 2);
    store.SetUserPass(Site, "first", "u1", "p1");
    store.SetUserPass(Site, "second", "u2", "p2");

    const struct {
        const char* Url;
        const char* Realm;
        const char* User;
        const char* Pass;
    } cases[] = {
        {"http://site.com/x", "first", "u1", "p1"},
        {"http://site.com/x", "second", "u2", "p2"},
        {"http://site.com/x", "third", "u1", "p1"},
        {"http://site.com/x", "", "u1", "p1"},
        {"http://site.com:80/other/y", "second", "u2", "p2"},
        {"https://site.com/x", "first", "", ""},
        {"http://site.com:8080/x", "first", "", ""},
        {"ftp://site.com/x", "first", "", ""},
        {"http://SITE.com/x", "first", "", ""},
        {"http://other.com/x", "first", "", ""},
    };
    for (const auto& c : cases) {
        const TUrl url((QLatin1String(c.Url)));
        EXPECT_EQ(store.GetUser(url, c.Realm), c.User) << c.Url << " " << c.Realm;
        EXPECT_EQ(store.GetPass(url, c.Realm), c.Pass) << c.Url << " " << c.Realm;
    }

    // A slot of the same host over https waits for an entry of its own.
    const TUrl secure(QStringLiteral("https://site.com/f.zip"));
    store.AddWaitingSlot(secure, "first", FakeSlot(2));
    EXPECT_EQ(store.Count(), 3);
    EXPECT_EQ(store.NextWaitingSlot(Site, "first"), FakeSlot(0));
    EXPECT_EQ(store.NextWaitingSlot(Site, "first"), nullptr);
    EXPECT_EQ(store.NextWaitingSlot(secure, "first"), FakeSlot(2));
}

TEST(SiteManager, WaitingSlotsComeBackFirstInFirstOut)
{
    TSiteManager store;
    store.AddWaitingSlot(Site, "r", FakeSlot(0));
    store.AddWaitingSlot(Site, "r", FakeSlot(1));
    store.AddWaitingSlot(Site, "r", FakeSlot(2));
    EXPECT_EQ(store.Count(), 1) << "one entry per host and realm";
    store.RemoveWaitingSlot(FakeSlot(1));
    EXPECT_EQ(store.NextWaitingSlot(Site, "r"), FakeSlot(0));
    EXPECT_EQ(store.NextWaitingSlot(Site, "r"), FakeSlot(2));
    EXPECT_EQ(store.NextWaitingSlot(Site, "r"), nullptr);

    // A slot for another realm of the host gets an entry of its own.
    store.AddWaitingSlot(Site, "other", FakeSlot(3));
    EXPECT_EQ(store.Count(), 2);
    EXPECT_EQ(store.NextWaitingSlot(Site, "r"), nullptr);
    EXPECT_EQ(store.NextWaitingSlot(Site, "other"), FakeSlot(3));
}

TEST(SiteManager, NewEntryStartsWithTheCredentialsOfItsUrl)
{
    TSiteManager store;
    TUrl withUser(QStringLiteral("http://joe:pw@site.com/f.zip"));
    withUser.User = "overwritten";
    store.AddWaitingSlot(withUser, "r", FakeSlot(0));
    EXPECT_EQ(store.GetUser(Site, "r"), "joe");
    EXPECT_EQ(store.GetPass(Site, "r"), "pw");

    store.AddWaitingSlot(TUrl(QStringLiteral("ftp://ftp.site.com/f")), "", FakeSlot(1));
    EXPECT_EQ(store.GetUser(TUrl(QStringLiteral("ftp://ftp.site.com/")), ""), "anonymous");
    EXPECT_EQ(&SiteManager(), &SiteManager());
}
