/*
 * Runs server programs by fork and exec with output in a log, waits until they accept connections,
 * and stops and reaps them by pid; free functions find and probe loopback ports.
 */
#include "tests/support/ServerProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose; the probe closes on return, so the port is free but nothing
    // holds it until the server binds.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool WaitForPort(quint16 port, int timeoutMs, const QHostAddress& address)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QTcpSocket probe;
        probe.connectToHost(address, port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    return false;
}

std::vector<char*> ExecArguments(const QString& program, const QStringList& arguments, std::vector<QByteArray>& words)
{
    // The argument pointers point into these buffers, so words must not be changed or destroyed
    // while argv is in use.
    words = {program.toLocal8Bit()};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

bool ServerProcess::Start(const QString& program, const QStringList& arguments, const QString& log)
{
    Stop();
    logFile = log;
    // Argument and log path buffers are built before fork, since the child may only make
    // async-signal-safe calls.
    std::vector<QByteArray> texts;
    std::vector<char*> argv = ExecArguments(program, arguments, texts);
    const QByteArray logPath = log.toLocal8Bit();
    const pid_t parent = getpid();

    pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the child was already reparented and the
        // death signal would never come, so it exits.
        if (getppid() != parent)
            _exit(127);
        const int out = open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        const int none = open("/dev/null", O_RDONLY);
        if (none >= 0)
            dup2(none, 0);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return true;
}

bool ServerProcess::WaitForPort(quint16 port, int timeoutMs, const QHostAddress& address)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // Checking the process each round makes a server that exits early fail at once instead of
        // after the whole timeout.
        if (!Running())
            return false;
        if (::WaitForPort(port, 200, address))
            return true;
    }
    return false;
}

bool ServerProcess::Running()
{
    if (pid <= 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
    }
    return true;
}

void ServerProcess::Stop()
{
    if (!Running())
        return;
    kill(pid, SIGTERM);
    // Up to 250 polls of 20 ms, about five seconds of grace, before SIGKILL.
    for (int i = 0; i < 250; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        QThread::msleep(20);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

QString ServerProcess::Log() const
{
    QFile file(logFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}
