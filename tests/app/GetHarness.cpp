/*
 * Runs the corvane binary as a child process for the get and list tests and gathers what it
 * prints. SetUp prepares the home with a www folder, Downloads as the default folder and a
 * one-second retry delay, then starts the scriptable server. Start launches a run, and Finish or
 * WaitForOutput pump this process's events until the text appears or the child exits, so the
 * in-process servers keep answering meanwhile. Serve writes reproducible content for nginx, and
 * PartFiles lists the partial-downloads folder.
 */
#include "tests/app/GetHarness.h"

#include "records/Settings.h"
#include "tests/support/EventLoop.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

void GetTest::SetUp()
{
    TempHomeTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(Path("www")));
    Write(Setting::DefaultDownloadDirectory, Path("Downloads"));
    Write(Setting::RetryDelay, 1);
    ASSERT_TRUE(server.Listen());
}

void GetTest::TearDown()
{
    nginx.Stop();
    TempHomeTest::TearDown();
}

CorvaneResult GetTest::Corvane(const QStringList& arguments, int timeoutMs)
{
    const std::unique_ptr<QProcess> process = Start(arguments);
    return Finish(*process, timeoutMs);
}

std::unique_ptr<QProcess> GetTest::Start(const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->start(program, arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
}

bool GetTest::WaitForOutput(QProcess& process, const QString& text, QString& seen, int timeoutMs)
{
    return ProcessEventsUntil(
        [&] {
            // Output is gathered inside the pump, so text split across reads still matches once it
            // is joined. Stopping when the child ends avoids waiting out the timeout.
            seen += QString::fromLocal8Bit(process.readAllStandardOutput());
            return seen.contains(text) || process.state() == QProcess::NotRunning;
        },
        timeoutMs)
        && seen.contains(text);
}

CorvaneResult GetTest::Finish(QProcess& process, int timeoutMs)
{
    CorvaneResult result;
    const bool ended = ProcessEventsUntil([&] {
        result.out += QString::fromLocal8Bit(process.readAllStandardOutput());
        result.err += QString::fromLocal8Bit(process.readAllStandardError());
        return process.state() == QProcess::NotRunning;
    }, timeoutMs);
    // On timeout the child is killed and reaped, and status stays -1.
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    // Reads once more after the end to catch output that arrived between the last pump and the
    // exit.
    result.out += QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err += QString::fromLocal8Bit(process.readAllStandardError());
    // Only a normal exit within the time sets status. A crash or a kill leaves it at -1.
    if (ended && process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    return result;
}

void GetTest::StartNginx(qint64 bytesPerSecond)
{
    ASSERT_TRUE(nginx.Start(Path("www"), {.limitRate = bytesPerSecond, .accessLog = Path("access.log")}))
        << nginx.Error().toStdString();
}

QByteArray GetTest::Serve(const QString& name, qint64 size)
{
    QByteArray content(size, Qt::Uninitialized);
    // Seeded with the size, so the same size gives the same bytes in every run.
    QRandomGenerator generator {quint32(size)};
    for (qint64 i = 0; i + 4 <= size; i += 4) {
        const quint32 word = generator.generate();
        memcpy(content.data() + i, &word, 4);
    }
    // The bytes past the last whole 4-byte word take the low byte of their own position. A size of
    // 700 001 leaves one such byte, at 700 000.
    for (qint64 i = size / 4 * 4; i < size; ++i)
        content[i] = char(i);
    EXPECT_TRUE(QDir().mkpath(QFileInfo(Path("www/" + name)).absolutePath()));
    EXPECT_TRUE(WriteWholeFile(Path("www/" + name), content));
    return content;
}

QStringList GetTest::PartFiles() const
{
    QStringList files;
    for (const QFileInfo& file : QDir(Path("Partial Downloads")).entryInfoList(QDir::Files, QDir::Name))
        files.append(QStringLiteral("%1 %2").arg(file.fileName()).arg(file.size()));
    return files;
}

QStringList LinesWith(const QString& output, const QString& text)
{
    QStringList lines;
    for (const QString& line : output.split('\n')) {
        if (line.contains(text))
            lines.append(line);
    }
    return lines;
}
