// The credentials window against nginx asking for Basic credentials of a realm: one
// window per server and realm, its answer for that server only, and the slots it
// fails when it is cancelled or closed.
#include "engine/Downloader.h"
#include "records/Settings.h"
#include "records/SiteManager.h"
#include "records/StatusTexts.h"
#include "tests/coordination/SystemHarness.h"
#include "ui/Form_Auth.h"
#include "ui/GuiDownloadWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
class AuthWindowTest : public DownloadSystemTest {
protected:
    void SetUp() override
    {
        DownloadSystemTest::SetUp();
        Write(Setting::ShowSaveDialog, false);
        Write(Setting::RetryDelay, 600);
        ASSERT_TRUE(QDir().mkpath(Path("www")));
        for (const char* name : {"a.bin", "b.bin", "c.bin"})
            ASSERT_TRUE(WriteWholeFile(Path("www/") + name, Content(300'000, name[0])));
        const NginxOptions vault {.authRealm = "vault", .authUser = "user", .authPassword = "secret"};
        ASSERT_TRUE(nginx.Start(Path("www"), vault)) << nginx.Error().toStdString();
        ASSERT_TRUE(other.Start(Path("www"), vault)) << other.Error().toStdString();
        Create([this](TDownloadSystemHost& host) { host.Windows = &gui; });
    }

    // Waits until count slots wait for the server of url and the realm "vault".
    bool SlotsWaiting(const QString& url, int count)
    {
        return WaitFor([&] {
            const TAuthInfo* entry = SiteManager().FindAuthInfo(TUrl(url), "vault");
            return entry && entry->Realm == "vault" && entry->WaitingSlots.size() == count;
        });
    }
    TForm_Auth* OnlyWindow() const
    {
        const QList<TForm_Auth*> windows = gui.AuthWindows();
        EXPECT_EQ(windows.size(), 1);
        return windows.value(0);
    }
    QString Server(const NginxFixture& server) const { return QString("http://127.0.0.1:%1").arg(server.Port()); }

    NginxFixture other;
    TGuiDownloadWindows gui {&mainWindow};
};
}

// Two downloads from one server ask once; OK lets every part of both in. The same
// realm on another port of the same host is another server: its own window.
TEST_F(AuthWindowTest, OneWindowPerServerAndRealmAnswersEveryWaitingSlot)
{
    TLocalDownloadinfo* a = Add(nginx.Url("auth/a.bin"), "dl/a.bin");
    TLocalDownloadinfo* b = Add(nginx.Url("auth/b.bin"), "dl/b.bin");
    ASSERT_TRUE(SlotsWaiting(nginx.Url("auth/"), 2));
    TForm_Auth* window = OnlyWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Authorization Required");
    EXPECT_EQ(window->ServerLabel()->text(), Server(nginx));
    EXPECT_EQ(window->RealmLabel()->text(), "vault");
    EXPECT_FALSE(window->parent()) << "a window of its own";
    window->UserEdit()->setText("user");
    window->PassEdit()->setText("secret");
    EXPECT_EQ(window->PassEdit()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(window->PassEdit()->displayText().contains("secret"));
    window->Ok();
    EXPECT_TRUE(gui.AuthWindows().isEmpty());
    ASSERT_TRUE(WaitForStatus(a, StatusTexts().Done));
    ASSERT_TRUE(WaitForStatus(b, StatusTexts().Done));
    EXPECT_EQ(ReadWholeFile(Path("dl/a.bin")), Content(300'000, 'a'));
    EXPECT_EQ(ReadWholeFile(Path("dl/b.bin")), Content(300'000, 'b'));

    // nginx would take the same credentials here: a window means none were sent.
    TLocalDownloadinfo* c = Add(other.Url("auth/c.bin"), "dl/c.bin");
    ASSERT_TRUE(SlotsWaiting(other.Url("auth/"), 1));
    window = OnlyWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->ServerLabel()->text(), Server(other));
    EXPECT_EQ(window->UserEdit()->text(), "") << "the window starts empty";
    window->UserEdit()->setText("user");
    window->PassEdit()->setText("secret");
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == "OK")
            button->click();
    }
    ASSERT_TRUE(WaitForStatus(c, StatusTexts().Done));
}

// Cancel, Escape and closing the window fail every slot waiting for it with "Couldn't
// login" and store nothing.
TEST_F(AuthWindowTest, CancelOrClosingFailsTheWaitingSlots)
{
    const struct {
        const char* name;
        void (*act)(TForm_Auth&);
    } cases[] = {
        {"Cancel", [](TForm_Auth& window) { window.Cancel(); }},
        {"Escape", [](TForm_Auth& window) { window.reject(); }},
        {"closing the window", [](TForm_Auth& window) { window.close(); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString prefix = QString("dl/%1-").arg(++n);
        TLocalDownloadinfo* a = Add(nginx.Url("auth/a.bin"), prefix + "a.bin");
        TLocalDownloadinfo* b = Add(nginx.Url("auth/b.bin"), prefix + "b.bin");
        ASSERT_TRUE(SlotsWaiting(nginx.Url("auth/"), 2));
        TForm_Auth* window = OnlyWindow();
        ASSERT_NE(window, nullptr);
        window->UserEdit()->setText("user");
        window->PassEdit()->setText("typed but not given");
        c.act(*window);
        EXPECT_TRUE(gui.AuthWindows().isEmpty());
        EXPECT_TRUE(WaitForStatus(a, StatusTexts().CouldntLogin));
        EXPECT_TRUE(WaitForStatus(b, StatusTexts().CouldntLogin));
        EXPECT_TRUE(SlotsWaiting(nginx.Url("auth/"), 0));
        EXPECT_EQ(SiteManager().GetPass(TUrl(nginx.Url("auth/a.bin")), "vault"), "");
        TLDIList done;
        done.Add(a);
        done.Add(b);
        system->DeleteItems(done);
    }
}

// A window whose slots all went without an answer (their downloads aborted or
// deleted) closes itself and sends nothing; while one slot still waits it stays.
TEST_F(AuthWindowTest, WindowGoesUnansweredOnceNoSlotWaits)
{
    TLocalDownloadinfo* a = Add(nginx.Url("auth/a.bin"), "dl/a.bin");
    TLocalDownloadinfo* b = Add(nginx.Url("auth/b.bin"), "dl/b.bin");
    ASSERT_TRUE(SlotsWaiting(nginx.Url("auth/"), 2));
    const QPointer<TForm_Auth> window = OnlyWindow();
    ASSERT_FALSE(window.isNull());
    window->UserEdit()->setText("user");
    window->PassEdit()->setText("secret");

    TDownloader* downloader = system->AssociatedDownloader(a);
    ASSERT_NE(downloader, nullptr);
    downloader->Abort();
    ASSERT_TRUE(SlotsWaiting(nginx.Url("auth/"), 1));
    EXPECT_EQ(gui.AuthWindows(), QList<TForm_Auth*>{window.data()}) << "b still waits for it";
    EXPECT_TRUE(window->isVisible());

    TLDIList gone;
    gone.Add(b);
    system->DeleteItems(gone);
    EXPECT_TRUE(WaitFor([&] { return gui.AuthWindows().isEmpty(); }, 5000));
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "freed";
    EXPECT_TRUE(SlotsWaiting(nginx.Url("auth/"), 0));
    EXPECT_EQ(SiteManager().GetPass(TUrl(nginx.Url("auth/a.bin")), "vault"), "") << "nothing was answered";
}
