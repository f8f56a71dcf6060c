// corvane get on a terminal: progress lines redrawn in place, and credentials asked
// for without the password showing.
#include "tests/app/GetHarness.h"
#include "tests/support/EventLoop.h"
#include "tests/support/PtyProcess.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
constexpr int Columns = 60;

// Waits until the program on the terminal has ended.
bool WaitForEnd(PtyProcess& terminal, int timeoutMs = 60000)
{
    return ProcessEventsUntil([&] { return terminal.Finished(); }, timeoutMs);
}

// The output with the sequences that redraw removed, split where the cursor goes back
// to the start of a line: what each drawn line said.
QStringList DrawnLines(QString output)
{
    output.remove(QRegularExpression("\x1b\\[(\\d+A|K|J)"));
    return output.split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts);
}
}

TEST_F(GetTest, TerminalShowsProgressLinesRedrawnInPlace)
{
    StartNginx(500'000);
    const QByteArray a = Serve("first-file-with-a-long-name.bin", 3'000'000), b = Serve("b.bin", 2'000'000);
    PtyProcess terminal;
    ASSERT_TRUE(terminal.Start(CORVANE_BIN_DIR "/corvane",
                               {"get", "-d", Path("out"), nginx.Url("first-file-with-a-long-name.bin"), nginx.Url("b.bin")},
                               Columns));
    ASSERT_TRUE(WaitForEnd(terminal));
    EXPECT_EQ(terminal.ExitCode(), 0);
    EXPECT_EQ(ReadWholeFile(Path("out/b.bin")), b);
    const QString output = QString::fromLocal8Bit(terminal.Output());

    // Nothing moves the cursor but the redrawing, and no other control character shows.
    QString rest = output;
    rest.remove(QRegularExpression("\x1b\\[(\\d+A|K|J)"));
    rest.remove('\r').remove('\n');
    EXPECT_FALSE(rest.contains(QRegularExpression("[\\x00-\\x1f\\x7f]"))) << output.toStdString();

    const QStringList lines = DrawnLines(output);
    // Lasting lines may wrap; the progress lines are redrawn, so they must not.
    const QStringList progress = lines.filter(QRegularExpression("^(first-f.*~.*\\.bin|b\\.bin)  +\\d+\\.\\d%  "));
    EXPECT_GE(progress.size(), 6) << output.toStdString();
    for (const QString& line : progress)
        EXPECT_LT(line.size(), Columns) << line.toStdString();
    EXPECT_GE(progress.filter(QRegularExpression("  \\d\\d:\\d\\d:\\d\\d left$")).size(), 3) << output.toStdString();
    EXPECT_EQ(lines.filter("b.bin: Done, 1.91 MB in ").size(), 1);
    EXPECT_EQ(lines.last(), "2 of 2 downloads done");
    // At most a few frames a second: the run takes about a second and a half.
    EXPECT_LT(output.count("\x1b[J"), 40) << output.toStdString();
    EXPECT_TRUE(output.contains("\x1b[1A")) << "two lines are redrawn by moving back up";
}

TEST_F(GetTest, TerminalAsksForCredentialsWithoutShowingThePassword)
{
    const QByteArray file = QByteArray(30'000, 'p');
    server.Handler = [&](const QByteArray& request) {
        if (!request.contains("Authorization: Basic dXNlcjpwNHNzd29yZA=="))
            return HttpTestAnswer::Status(401, "Unauthorized", "WWW-Authenticate: Basic realm=\"files\"\r\n");
        return HttpTestAnswer::Partial(file, RequestedRangeStart(request));
    };
    PtyProcess terminal;
    ASSERT_TRUE(terminal.Start(CORVANE_BIN_DIR "/corvane", {"get", "-d", Path("out"), server.Url("p.bin")}, Columns));
    ASSERT_TRUE(ProcessEventsUntil([&] { return terminal.Read().contains("User: ") || terminal.Finished(); }));
    terminal.Write("user\n");
    ASSERT_TRUE(ProcessEventsUntil([&] { return terminal.Read().contains("Password: ") || terminal.Finished(); }));
    terminal.Write("p4ssword\n");
    ASSERT_TRUE(WaitForEnd(terminal));
    EXPECT_EQ(terminal.ExitCode(), 0);
    EXPECT_EQ(ReadWholeFile(Path("out/p.bin")), file);
    const QString output = QString::fromLocal8Bit(terminal.Output());
    EXPECT_TRUE(output.contains(QString("http://127.0.0.1:%1 wants a user name and password (realm \"files\")\r\nUser: user\r\n")
                                    .arg(server.Port())))
        << output.toStdString();
    EXPECT_FALSE(output.contains("p4ssword")) << output.toStdString();
}
