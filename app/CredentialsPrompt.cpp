/*
 * Asks on the terminal for credentials without blocking the Qt event loop. Ask queues auth
 * requests, and Next prints the question for the front one and enables a QSocketNotifier on
 * standard input. Read collects bytes and feeds whole lines to Line. The first line is the user
 * name; echo then goes off and the second line is the password, which answers the front request
 * and drops every queued one for the same server and realm. Finish calls OnEnd and asks the next.
 * End of input cancels everything and marks the prompt closed.
 */
#include "app/CredentialsPrompt.h"

#include "app/CliText.h"
#include "app/InterruptWatch.h"
#include "platform/base/Guard.h"

#include <QSocketNotifier>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {
// On stderr, where the terminal's user sees it; a question ends without a line break.
void Prompt(const QString& text, bool lineBreak = false)
{
    // Server and realm are filtered like any terminal output. An empty text with lineBreak only
    // ends the current line, e.g. after a password typed without echo.
    const QByteArray bytes = PrintableText(text).toLocal8Bit() + (lineBreak ? "\n" : "");
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
}

TCredentialsPrompt::TCredentialsPrompt() = default;

TCredentialsPrompt::~TCredentialsPrompt()
{
    // SetEcho does nothing unless this prompt turned echo off, so a prompt that never asked for a
    // password leaves the terminal alone.
    Guarded("destructor TCredentialsPrompt.Destroy", [&] { SetEcho(true); });
}

bool TCredentialsPrompt::Available()
{
    return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

void TCredentialsPrompt::Ask(const TAuthRequest& request)
{
    Guarded("procedure TCredentialsPrompt.Ask", [&] {
        // Once input has ended, a new request is cancelled at once instead of waiting forever.
        if (closed)
            return request.Cancel();
        queue.push_back(request);
        // Only the first request starts a dialogue; later ones wait until Finish calls Next.
        if (queue.size() == 1)
            Next();
    });
}

void TCredentialsPrompt::Next()
{
    if (queue.empty())
        return;
    // OnBegin and OnEnd run once per request asked, so with several queued they alternate around
    // each question.
    if (OnBegin)
        OnBegin();
    const TAuthRequest& request = queue.front();
    const QString realm = request.Realm().isEmpty() ? QString() : QStringLiteral(" (realm \"%1\")").arg(request.Realm());
    Prompt(QStringLiteral("%1 wants a user name and password%2").arg(request.Server(), realm), true);
    Prompt(QStringLiteral("User: "));
    askingPassword = false;
    input.clear();
    // The notifier is made once and reused; it is disabled between requests so standard input is
    // not read while no question is open.
    if (!notifier) {
        notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { Read(); });
    }
    notifier->setEnabled(true);
}

void TCredentialsPrompt::Read()
{
    Guarded("procedure TCredentialsPrompt.Read", [&] {
        char buffer[512];
        // One read per activation; the 512 bytes may hold several lines or part of one.
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero means end of input; a failed read is treated the same.
        if (got <= 0) {
            // The input has ended: nobody can answer any more.
            closed = true;
            notifier->setEnabled(false);
            Prompt({}, true);
            SetEcho(true);
            // The queue is swapped out first, so the loop walks a list that nothing it calls can
            // change.
            std::deque<TAuthRequest> cancelled;
            cancelled.swap(queue);
            for (const TAuthRequest& request : cancelled)
                request.Cancel();
            if (OnEnd)
                OnEnd();
            return;
        }
        input.append(buffer, got);
        qsizetype end;
        // Lines are consumed only while a request waits. Text typed ahead stays in input, so two
        // lines typed early answer the user and password of the next question.
        while (!queue.empty() && (end = input.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(input.left(end));
            input.remove(0, end + 1);
            Line(line);
        }
    });
}

void TCredentialsPrompt::Line(const QString& line)
{
    if (!askingPassword) {
        user = line;
        askingPassword = true;
        SetEcho(false); // before the question: an answer typed at once must not show
        Prompt(QStringLiteral("Password: "));
        return;
    }
    SetEcho(true);
    Prompt({}, true);
    // A copy, because erase_if also removes the front request and a reference to it would dangle.
    const TAuthRequest answered = queue.front();
    // The answer reaches every slot waiting for this server, so the requests of those
    // slots are answered too.
    std::erase_if(queue, [&](const TAuthRequest& request) { return request.SameServerAndRealm(answered); });
    // Disabled before Answer runs; Next enables it again only if another request is queued.
    notifier->setEnabled(false);
    answered.Answer(user, line);
    // The user name is not kept past its answer.
    user.clear();
    Finish();
}

void TCredentialsPrompt::Finish()
{
    if (OnEnd)
        OnEnd();
    // Next returns at once when no request is left.
    Next();
}

// Only an echo this prompt turned off is turned on again.
void TCredentialsPrompt::SetEcho(bool on)
{
    termios mode {};
    // No change when echo is already as asked by this prompt's record, or when the terminal mode
    // of standard input cannot be read.
    if (on == !echoOff || tcgetattr(STDIN_FILENO, &mode) != 0)
        return;
    if (!on)
        TInterruptWatch::RestoreOnExit(mode);
    mode.c_lflag = on ? (mode.c_lflag | ECHO) : (mode.c_lflag & ~tcflag_t(ECHO));
    // echoOff changes only if tcsetattr succeeds, so a switch that failed is never undone later.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0)
        echoOff = !on;
}
