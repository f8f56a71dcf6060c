// The FTP client against a real server (pyftpdlib) on loopback.
#include "engine/FtpClient.h"
#include "tests/engine/FtpTestHelpers.h"
#include "tests/support/FtpFixture.h"
#include "tests/support/FtpTestServer.h"
#include "tests/support/TempHome.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace {
// Each test gets its own pyftpdlib server, plus a probe wrapping a client aimed at that server's
// port that writes to Path("part.0"); an assertion failing in SetUp stops the test.
class FtpClientTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE(server.Start()) << server.Log().toStdString();
        probe = std::make_unique<FtpProbe>(server.Port());
        client().LocalFileName = Path("part.0");
    }
    TFtpClient& client() { return *probe->client; }

    // Serves content as name and logs in ready to fetch it.
    void Offer(const QByteArray& content, const QString& name = "file.bin")
    {
        // Files go under "pub/" on the server, which is why the client's directory is "/pub/";
        // Offer asserts that login succeeded.
        server.AddFile("pub/" + name, content);
        client().HostDirName = "/pub/";
        client().HostFileName = name;
        ASSERT_TRUE(probe->Login());
    }

    FtpFixture server;
    std::unique_ptr<FtpProbe> probe;
};

// No shared server here; the IPv6 test starts its own servers on ::1.
class FtpClientIpv6Test : public TempHomeTest {};

// In the mode tests the parameter sets Passive, and in the truncate tests it sets TruncateAtZero.
class FtpClientModeTest : public FtpClientTest, public testing::WithParamInterface<bool> {};
class FtpClientTruncateTest : public FtpClientTest, public testing::WithParamInterface<bool> {};
}

TEST_P(FtpClientModeTest, FetchesAWholeFileByteForByte)
{
    // 3,145,851 bytes, checked in full after SIZE and then RETR.
    const QByteArray content = Pattern(3 * 1024 * 1024 + 123);
    Offer(content);
    client().Passive = GetParam();
    // Run returns 0 on success and the server's reply code otherwise, as the 530 and 550 cases
    // below show.
    ASSERT_EQ(probe->Run(&TFtpClient::Size), 0);
    EXPECT_EQ(client().SizeResult(), content.size());
    ASSERT_EQ(probe->Run(&TFtpClient::Get), 0) << client().ErrorMessage().toStdString();
    EXPECT_EQ(client().ByteCount(), content.size());
    EXPECT_TRUE(ReadWholeFile(client().LocalFileName) == content);
    ASSERT_FALSE(probe->progress.empty());
    EXPECT_EQ(probe->progress.back(), content.size());
    EXPECT_TRUE(client().Ready());
}

TEST_P(FtpClientModeTest, ResumesAPartFromItsExistingBytes)
{
    // A part starting at S whose part file already holds its first E bytes.
    const QByteArray content = Pattern(200'000);
    // Resuming at 50,000 + 7,000 = 57,000 and writing at offset 7,000 should move 200,000 - 57,000
    // = 143,000 bytes and leave the part file equal to content from 50,000, which is 150,000
    // bytes.
    const qint64 start = 50'000, existing = 7'000;
    Offer(content);
    ASSERT_TRUE(WriteWholeFile(client().LocalFileName, content.mid(start, existing)));
    client().Passive = GetParam();
    client().NoAutoResumeAt = true;
    client().ResumeAt = start + existing;
    client().WriteOffset = existing;
    ASSERT_EQ(probe->Run(&TFtpClient::RestGet), 0) << client().ErrorMessage().toStdString();
    EXPECT_EQ(client().ByteCount(), content.size() - start - existing);
    EXPECT_TRUE(ReadWholeFile(client().LocalFileName) == content.mid(start));
    EXPECT_EQ(client().ResumeAt, 0) << "a finished retrieve resets the resume offset";
}

// The name generator turns the parameter into "Passive" or "Active" in the test names.
INSTANTIATE_TEST_SUITE_P(Modes, FtpClientModeTest, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

// Over IPv6 the data connection is set up with EPSV or EPRT (PASV and PORT carry IPv4
// addresses only), with pyftpdlib and with our own server; over IPv4 nothing changes.
TEST_F(FtpClientIpv6Test, FetchesOverIpv6InBothModes)
{
    // Binding port 0 on ::1 checks that IPv6 loopback exists; the probe is closed again before the
    // real servers start.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
        GTEST_SKIP() << "no ::1 on this machine: " << probe.errorString().toStdString();
    probe.close();
    const QByteArray content = Pattern(300'000);
    // The same content goes to both servers: under "pub/" on pyftpdlib and at the root on our
    // server, hence the two directory names below.
    FtpFixture pyftpdlib({.address = "::1"});
    ASSERT_TRUE(pyftpdlib.Start()) << pyftpdlib.Log().toStdString();
    pyftpdlib.AddFile("pub/file.bin", content);
    FtpTestServer ours(QHostAddress::LocalHostIPv6);
    ASSERT_TRUE(ours.Listening());
    ours.AddFile("file.bin", content);
    // Four runs, each with its own probe and part file; passive with our server writes "part10".
    for (const bool passive : {true, false}) {
        for (const bool real : {true, false}) {
            SCOPED_TRACE(std::string(passive ? "passive" : "active") + (real ? ", pyftpdlib" : ", our server"));
            FtpProbe client(real ? pyftpdlib.Port() : ours.Port());
            client.client->HostName = "::1";
            client.client->HostDirName = real ? "/pub/" : "/";
            client.client->HostFileName = "file.bin";
            client.client->LocalFileName = Path(QStringLiteral("part%1%2").arg(passive).arg(real));
            client.client->Passive = passive;
            ASSERT_TRUE(client.Login());
            ASSERT_EQ(client.Run(&TFtpClient::Get), 0) << client.client->ErrorMessage().toStdString();
            EXPECT_TRUE(ReadWholeFile(client.client->LocalFileName) == content);
        }
    }
    // Our server sees two of the runs, so the passive one must have used EPSV once and the active
    // one EPRT once.
    EXPECT_EQ(ours.Verbs().count("PASV") + ours.Verbs().count("PORT"), 0);
    EXPECT_EQ(ours.Verbs().count("EPSV"), 1);
    EXPECT_EQ(ours.Verbs().count("EPRT"), 1);
}

// Emptied first, unless what lies past the written bytes must stay (a ".0" that holds the
// other ranges).
TEST_P(FtpClientTruncateTest, WriteOffsetZeroTruncatesThePartFileUnlessTold)
{
    // The part file starts as 10,000 'x' bytes and 3,000 are fetched at offset 0, so without
    // truncation 7,000 'x' bytes are left after them.
    const bool truncate = GetParam();
    const QByteArray content = Pattern(3000);
    Offer(content);
    ASSERT_TRUE(WriteWholeFile(client().LocalFileName, QByteArray(10'000, 'x')));
    client().Passive = true;
    client().WriteOffset = 0;
    client().TruncateAtZero = truncate;
    ASSERT_EQ(probe->Run(&TFtpClient::Get), 0);
    EXPECT_TRUE(ReadWholeFile(client().LocalFileName) == (truncate ? content : content + QByteArray(7'000, 'x')));
}

INSTANTIATE_TEST_SUITE_P(Truncate, FtpClientTruncateTest, testing::Bool());

TEST_F(FtpClientTest, StopMarkOrListenerCutsTheTransferAndTheSessionGoesOn)
{
    const QByteArray content = Pattern(4 * 1024 * 1024);
    Offer(content);
    client().Passive = true;
    // Blocks are spliced up to the mark, never past it; a listener's abort follows the
    // first block, however large that was.
    struct Case {
        qint64 stopMark;
        bool listenerAborts;
        qint64 least, most;
    } cases[] = {{100'000, false, 100'000, 100'000}, {0, true, 1, client().ReadBudget}};
    for (const Case& c : cases) {
        client().StopMark = c.stopMark;
        // The lambda captures c by reference and is replaced on each pass, so it never outlives
        // the case it reads.
        client().OnProgress = [&](qint64, bool& abort) { abort = c.listenerAborts; };
        // A cut fetch is not required to return 0, only not a negative value; the part file must
        // then hold exactly the bytes counted.
        EXPECT_GE(probe->Run(&TFtpClient::Get), 0);
        const qint64 got = client().ByteCount();
        EXPECT_GE(got, c.least);
        EXPECT_LE(got, c.most) << "the cut follows the block that reached the mark";
        EXPECT_TRUE(ReadWholeFile(client().LocalFileName) == content.left(got));
    }
    // The control connection is still in step: a whole fetch works on it.
    client().StopMark = 0;
    client().OnProgress = nullptr;
    ASSERT_EQ(probe->Run(&TFtpClient::Get), 0) << client().ErrorMessage().toStdString();
    EXPECT_TRUE(ReadWholeFile(client().LocalFileName) == content);
}

TEST_F(FtpClientTest, PassiveReplyNamingAnotherAddressIsIgnored)
{
    FtpFixture masked(FtpFixture::Options{.masquerade = "10.255.255.1"});
    ASSERT_TRUE(masked.Start());
    masked.AddFile("f.bin", Pattern(5000));
    FtpProbe other(masked.Port());
    other.client->Passive = true;
    other.client->HostFileName = "f.bin";
    other.client->LocalFileName = Path("masked.0");
    ASSERT_TRUE(other.Login());
    ASSERT_EQ(other.Run(&TFtpClient::Get), 0) << other.client->ErrorMessage().toStdString();
    EXPECT_TRUE(ReadWholeFile(other.client->LocalFileName) == Pattern(5000));
}

TEST_F(FtpClientTest, LoginSucceedsOrReportsTheRefusal)
{
    // Both sets of valid credentials log in; the wrong password returns 530 and leaves the client
    // at Connected.
    const struct {
        QString user, password;
        int error;
        TFtpState state;
    } cases[] = {
        {"user", "secret", 0, TFtpState::LoggedIn},
        {"anonymous", "guest@example.org", 0, TFtpState::LoggedIn},
        {"user", "wrong", 530, TFtpState::Connected},
    };
    for (const auto& c : cases) {
        FtpProbe login(server.Port(), c.user, c.password);
        EXPECT_EQ(login.Run(&TFtpClient::Connect), c.error) << c.user.toStdString();
        EXPECT_EQ(login.client->State(), c.state);
        // Every attempt, accepted or refused, first reports Connecting.
        EXPECT_EQ(login.states.front(), TFtpState::Connecting);
    }
}

TEST_F(FtpClientTest, RefusedDirectoryOrSizeEndsWithTheReplyCode)
{
    // "/pub/" exists only because this file is added, so the last Cwd can show that the session
    // still works.
    server.AddFile("pub/there.bin", "x");
    ASSERT_TRUE(probe->Login());
    client().HostDirName = "/missing/";
    EXPECT_EQ(probe->Run(&TFtpClient::Cwd), 550);
    EXPECT_TRUE(client().ErrorMessage().startsWith("550"));
    client().HostFileName = "missing.bin";
    EXPECT_EQ(probe->Run(&TFtpClient::Size), 550);
    // A refused SIZE leaves SizeResult at -1.
    EXPECT_EQ(client().SizeResult(), -1);
    EXPECT_TRUE(client().Connected()) << "a refused command leaves the session usable";
    client().HostDirName = "/pub/";
    EXPECT_EQ(probe->Run(&TFtpClient::Cwd), 0);
}
