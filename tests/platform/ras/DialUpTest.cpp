/*
 * Tests the Linux dial-up layer built on pppd against FakePpp, which supplies a temporary peers
 * folder, a fake process folder and a recording command runner. Entries are the usable peer files,
 * active links are the running pppd processes found by parsing NUL-separated command lines, and a
 * hang-up sends commands and polls until the process is gone or the time-out passes. The last
 * tests check that a test process cannot run a real hang-up and that the process runner reports
 * exit codes and time-outs.
 */
#include "platform/ras/CommandRunner.h"
#include "platform/ras/DialUp.h"
#include "tests/support/FakePpp.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

TEST(DialUp, PhoneBookIsThePeersFolder)
{
    FakePpp ppp;
    // Hidden files, backup and package-manager leftovers, an overlong 300-character name and
    // subfolders are all left out, and the rest come back sorted.
    for (const char* name : {"provider", "isp-b", ".hidden", "provider~", "old.dpkg-old", "b.bak"})
        ppp.AddPeer(name);
    ppp.AddPeer(QString(300, 'x'));
    ASSERT_TRUE(QDir().mkpath(ppp.Paths().PeersFolder + "/folder"));
    EXPECT_EQ(ppp.DialUp()->Entries(), QStringList({"isp-b", "provider"}));
    // A missing peers folder gives an empty list instead of a failure.
    EXPECT_EQ(TDialUp({ppp.Paths().PeersFolder + "/none", ppp.Paths().ProcFolder}).Entries(), QStringList())
        << "no pppd installed";
}

TEST(DialUp, RunningPppdProcessesAreTheActiveLinks)
{
    const struct {
        QByteArray cmdline;
        bool pppd;
        QString entry;
    } cases[] = {
        {QByteArray("pppd\0call\0isp\0", 14), true, "isp"},
        {QByteArray("/usr/sbin/pppd\0call\0work\0nodetach\0", 34), true, "work"},
        {QByteArray("/usr/sbin/pppd\0/dev/ttyS0\0", 26), true, ""},
        {QByteArray("pppd\0call\0", 10), true, ""},
        {QByteArray("/usr/bin/pppdump\0call\0isp\0", 26), false, ""},
        {QByteArray("bash\0-c\0pppd call isp\0", 22), false, ""},
        {QByteArray(), false, ""},
    };
    for (const auto& c : cases) {
        QString entry = "unchanged";
        EXPECT_EQ(TDialUp::ParsePppdCommandLine(c.cmdline, entry), c.pppd) << c.cmdline.toStdString();
        // The entry is checked only when the line is recognised as pppd.
        if (c.pppd) {
            EXPECT_EQ(entry, c.entry) << c.cmdline.toStdString();
        }
    }

    FakePpp ppp;
    ppp.StartProcess(812, {"pppd", "call", "isp"});
    ppp.StartProcess(95, {"/usr/sbin/pppd", "/dev/ttyS0"});
    ppp.StartProcess(96, {"nginx"});
    // A non-numeric folder in the process folder is skipped; the result is ordered by process id
    // (95 before 812), and the nginx process is left out.
    ASSERT_TRUE(QDir().mkpath(ppp.Paths().ProcFolder + "/sys"));
    EXPECT_EQ(ppp.DialUp()->ActiveConnections(), (QList<TRasConnection>{{95, ""}, {812, "isp"}}));
}

TEST(DialUp, HangUpAsksTheLinkToEndAndWaitsUntilItIsGone)
{
    FakePpp ppp;
    const auto dialUp = ppp.DialUp();
    ppp.StartProcess(812, {"pppd", "call", "isp"});
    EXPECT_TRUE(dialUp->HangUp({812, "isp"}));
    EXPECT_EQ(ppp.Waited, 0) << "gone at the first look";

    // A pppd that does not end is given up after the time-out, counted in polls.
    ppp.StartProcess(95, {"pppd"});
    // With Effect doing nothing, the commands no longer end the fake process, so the hang-up polls
    // until its 1000 time-out.
    ppp.Effect = [](const QStringList&) {};
    EXPECT_FALSE(dialUp->HangUp({95, ""}, 1000));
    EXPECT_EQ(ppp.Waited, 1000);
    // Commands accumulate over the whole test: the link with an entry was asked to end with "poff
    // isp", while the one without an entry got "kill -TERM 95".
    EXPECT_EQ(ppp.Commands, QStringList({"poff isp", "kill -TERM 95"}));

    // A process id another program now has is no link any more.
    ppp.StartProcess(95, {"sleep", "60"});
    // Once pid 95 runs something other than pppd, the link counts as gone and the hang-up succeeds
    // at once.
    EXPECT_TRUE(dialUp->HangUp({95, ""}));
}

TEST(HangUpRunner, ATestProcessNeverRunsARealHangUp)
{
    // Inside a test process the default runner records a non-fatal failure mentioning "hang-up
    // command" instead of running poff.
    EXPECT_NONFATAL_FAILURE(HangUpRunner().Run({"poff", "-a"}, 1000), "hang-up command");
}

TEST(HangUpRunner, ProcessRunnerReportsExitCodesAndTimeOuts)
{
    TProcessRunner runner;
    EXPECT_EQ(runner.Run({"true"}, 5000), 0);
    EXPECT_EQ(runner.Run({"sh", "-c", "exit 3"}, 5000), 3);
    // A program that cannot start gives -1, and so does one killed after its time-out of 100 ms.
    EXPECT_EQ(runner.Run({"no-such-program-here"}, 5000), -1);
    EXPECT_EQ(runner.Run({"sleep", "5"}, 100), -1) << "killed after its time";
}
