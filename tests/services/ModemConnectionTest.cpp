/*
 * Tests the dial-up link against a fake ppp. TModemConnection is built from the fake's dial-up
 * view, which lists peers and running pppd processes, and is handed to a TDownloadSystem through
 * its host. When all downloads complete, the system is expected to hang up each link with a
 * command. The fake's Effect hook ends a process as each command runs, so the test can check both
 * the order of the commands and what was still running when each one came. Further tests cover a
 * link that never ends, and the hang-up button and panel text driven by two settings.
 */
#include "coordination/DownloadSystem.h"
#include "records/Settings.h"
#include "services/ModemConnection.h"
#include "tests/support/FakePpp.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TempHome.h"

using ModemConnectionTest = TempHomeTest;

TEST_F(ModemConnectionTest, LastDownloadHangsUpEveryLinkOneAfterTheOtherWhenSetTo)
{
    // Commands come only with both settings on: process 40, started on a device rather than a
    // peer, gets a kill by its pid, and the peer isp (pid 812) gets poff, in that order.
    const struct {
        bool dialUp, hangUp;
        QStringList commands;
    } cases[] = {
        {true, true, {"kill -TERM 40", "poff isp"}},
        {false, true, {}}, // a permanent connection is never hung up
        {true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands.join(", ").toStdString());
        FakePpp ppp;
        ppp.AddPeer("isp");
        ppp.StartProcess(812, {"/usr/sbin/pppd", "call", "isp"});
        ppp.StartProcess(40, {"pppd", "/dev/ttyUSB0"});
        // Entries lists only the peer names set up in the fake, here just isp.
        TModemConnection modem(ppp.DialUp());
        EXPECT_EQ(modem.Entries, QStringList{"isp"});
        TDownloadSystemHost host;
        host.DialUp = &modem;
        TDownloadSystem system(host);
        Write(Setting::ConnectUsingDialUp, c.dialUp);
        Write(Setting::DisconnectAfterDownload, c.hangUp);
        QStringList runningAtEachCommand;
        // For each command the hook records whether 40 and 812 are still running, then ends the
        // one that command targets. "1 1" followed by "0 1" shows that poff was issued only after
        // process 40 had gone.
        ppp.Effect = [&](const QStringList& command) {
            runningAtEachCommand.append(QString("%1 %2").arg(int(ppp.Running(40))).arg(int(ppp.Running(812))));
            ppp.EndProcess(command.first() == "poff" ? 812 : 40);
        };

        system.OnAllDownloadsComplete();
        EXPECT_EQ(ppp.Commands, c.commands);
        if (!c.commands.isEmpty()) {
            EXPECT_EQ(runningAtEachCommand, QStringList({"1 1", "0 1"})) << "the next only after the last is gone";
        }
        // Disconnecting is set exactly when at least one command was issued.
        EXPECT_EQ(modem.Disconnecting, !c.commands.isEmpty());
    }
}

TEST_F(ModemConnectionTest, ALinkThatWillNotEndDoesNotHoldTheOthers)
{
    FakePpp ppp;
    ppp.StartProcess(7, {"pppd", "call", "stuck"});
    ppp.StartProcess(8, {"pppd", "call", "isp"});
    // Only poff isp ends its process. Pid 7 keeps running, so hanging it up must wait out its
    // timeout before the next link is turned off.
    ppp.Effect = [&](const QStringList& command) {
        if (command.value(1) == "isp")
            ppp.EndProcess(8);
    };
    TModemConnection modem(ppp.DialUp());
    modem.Disconnect();
    EXPECT_EQ(ppp.Commands, QStringList({"poff stuck", "poff isp"}));
    // The fake's total wait equals one HangUpTimeoutMs: the stuck link used all of it, and the isp
    // link, which ended at once, added nothing.
    EXPECT_EQ(ppp.Waited, TDialUp::HangUpTimeoutMs);
}

TEST_F(ModemConnectionTest, HangUpButtonAndPanel)
{
    TScriptedPrompter prompter;
    EXPECT_EQ(HangUpPanelText(), "Hang Up Disabled");
    Write(Setting::DisconnectAfterDownload, true);
    EXPECT_EQ(HangUpPanelText(), "Hang Up Disabled") << "needs a dial-up connection";

    // On a permanent connection the click shows this message, answered Ok, and the setting stays
    // as it was.
    prompter.ExpectAnswer("only available for non permanent connections.\nYou can change you connection",
                          TPromptAnswer::Ok);
    HangUpButtonClick();
    EXPECT_TRUE(prompter.AllAnswered());
    EXPECT_TRUE(Read(Setting::DisconnectAfterDownload)) << "unchanged on a permanent connection";

    Write(Setting::ConnectUsingDialUp, true);
    EXPECT_EQ(HangUpPanelText(), "Hang Up Enabled");
    HangUpButtonClick();
    EXPECT_FALSE(Read(Setting::DisconnectAfterDownload));
    EXPECT_EQ(HangUpPanelText(), "Hang Up Disabled");
    HangUpButtonClick();
    EXPECT_EQ(HangUpPanelText(), "Hang Up Enabled");
}
