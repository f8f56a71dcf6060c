/*
 * Hands a URL to the program: first over the running instance's Unix socket, else by starting the
 * program detached with the URL as an argument. HandToRunningInstance sends one encoded frame and
 * waits a bounded time for an 8-byte reply. Its three answers decide HandUrlToProgram's path, and
 * only a missing or unlistened socket leads to a new process. StartProgramDetached forks twice so
 * the program is no child of the caller, and learns through a close-on-exec pipe whether exec
 * worked.
 */
#include "webgrip/core/UrlHandOver.h"

#include "platform/base/FileDescriptor.h"
#include "platform/base/FullTransfer.h"
#include "platform/base/Guard.h"
#include "platform/base/HandOverCodec.h"
#include "platform/base/Paths.h"
#include "records/core/UrlSplit.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The first instance answers at once; a hung one must not hang the browser.
constexpr int AnswerTimeoutSeconds = 10;

// The 8-byte answer as a signed number; 0 when it does not come.
int64_t ReceiveAnswer(int fd)
{
    char answer[HandOverReplyBytes];
    size_t got = 0;
    // A short read, error or timeout gives 0, which the caller treats as a refusal.
    if (!ReadFully(fd, answer, sizeof answer, got))
        return 0;
    // A reply that does not decode also counts as 0.
    return DecodeHandOverReplyBytes(std::string_view(answer, sizeof answer)).value_or(0);
}

// Runs in the forked children, so it calls only what is safe after fork in a
// threaded process, and reports a failed exec by writing errno to report.
[[noreturn]] void ExecDetached(const char* program, char* const argv[], int report)
{
    setsid();
    // The first child's exit code tells the caller only whether this second fork worked: 0 on
    // success, 1 on failure.
    const pid_t grandchild = fork();
    if (grandchild != 0)
        _exit(grandchild < 0 ? 1 : 0); // the program is orphaned and reparented away from the browser
    sigset_t none;
    sigemptyset(&none);
    // The signal mask and ignored dispositions survive fork and exec, so they are reset to the
    // defaults for the program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (const int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &standard, nullptr);
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        // Standard output may be the channel the caller answers its browser on.
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        // A devNull among descriptors 0 to 2 stays open as a standard descriptor; standard error
        // is kept as inherited.
        if (devNull > STDERR_FILENO)
            close(devNull);
    }
    // Nothing of the browser's descriptors goes along, save the report pipe (close-on-exec).
    if (report != 3)
        dup2(report, 3), fcntl(3, F_SETFD, FD_CLOEXEC);
    // Closes every descriptor above the report pipe, which sits on 3 and closes by itself when
    // exec succeeds.
    close_range(4, ~0U, 0);
    execv(program, argv);
    const int reason = errno;
    (void)!write(3, &reason, sizeof reason);
    _exit(127);
}
}

TInstanceAnswer HandToRunningInstance(const std::string& url, const std::string& socketPath)
{
    THandOverFields fields;
    fields.Url = url;
    return HandToRunningInstance(fields, socketPath);
}

TInstanceAnswer HandToRunningInstance(const THandOverFields& fields, const std::string& socketPath)
{
    TInstanceAnswer answer = TInstanceAnswer::Refused;
    Guarded("function HandToRunningInstance(Fields: THandOverFields; SocketPath: string): TInstanceAnswer", [&] {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string body = EncodeHandOverFields(fields);
        // The path must leave room for the terminating zero the zeroed address supplies, and the
        // body must fit one frame; otherwise the answer stays Refused.
        if (socketPath.size() >= sizeof(address.sun_path) || !FitsHandOverFrame(body))
            return;
        socketPath.copy(address.sun_path, socketPath.size());
        const TFileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (socket.fd < 0)
            return;
        int connected;
        do
            connected = connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        while (connected != 0 && errno == EINTR);
        if (connected != 0) {
            // No socket file, or a socket with no listener, means no instance runs; any other
            // error stays Refused, and then nothing is started.
            if (errno == ENOENT || errno == ECONNREFUSED)
                answer = TInstanceAnswer::NoInstance;
            return;
        }
        const timeval timeout {AnswerTimeoutSeconds, 0};
        // Sending and receiving each wait at most AnswerTimeoutSeconds.
        setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        const std::string message = EncodeHandOverFrame(0, body);
        // Only a positive reply means the instance took the URL; zero, negative or missing replies
        // give Refused.
        if (WriteFully(socket.fd, message.data(), message.size()) && ReceiveAnswer(socket.fd) > 0)
            answer = TInstanceAnswer::Taken;
    });
    return answer;
}

bool StartProgramWithUrl(const std::string& programPath, const std::string& url)
{
    // "--" ends option parsing for programs that follow the usual convention, so a URL starting
    // with "-" arrives as a plain argument.
    return StartProgramDetached(programPath, {"--", url});
}

bool StartProgramDetached(const std::string& programPath, const std::vector<std::string>& arguments)
{
    bool started = false;
    Guarded("function StartProgramDetached(ProgramPath: string; Arguments: array of string): boolean", [&] {
        if (programPath.empty())
            return;
        // Built before fork: the children allocate nothing.
        std::vector<std::string> texts {programPath};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : texts) {
            // execv takes zero-terminated strings, so an embedded zero would silently cut the
            // argument; such input starts nothing.
            if (text.find('\0') != std::string::npos)
                return;
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        int report[2];
        // Created close-on-exec, so a successful exec closes the grandchild's end without writing
        // anything.
        if (pipe2(report, O_CLOEXEC) != 0)
            return;
        const pid_t child = fork();
        if (child == 0) {
            close(report[0]);
            ExecDetached(argv[0], argv.data(), report[1]);
        }
        // The parent closes its write end, or the read below would never see end of file.
        close(report[1]);
        if (child < 0) {
            close(report[0]);
            return;
        }
        int status = 0;
        // Reaps the first child, which exits right after its fork; the wait is retried on EINTR.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // The pipe closes without a word when the exec succeeded.
        int reason = 0;
        ssize_t n;
        // Blocks until the grandchild's end closes: at a successful exec with 0 bytes, or after it
        // wrote errno with sizeof reason bytes.
        do
            n = read(report[0], &reason, sizeof reason);
        while (n < 0 && errno == EINTR);
        close(report[0]);
        // Started only when the first child's fork worked (exit 0) and no errno came back; a
        // missing program gives n == sizeof reason and false.
        started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
    });
    return started;
}

bool HandUrlToProgram(const std::string& url, const std::string& programPath)
{
    bool handed = false;
    Guarded("function HandUrlToProgram(URL, ProgramPath: string): boolean", [&] {
        // The encoded URL is used on both paths, so an instance and a newly started program
        // receive the same text.
        const std::string safe = EncodeControlCharacters(url);
        switch (HandToRunningInstance(safe, JoinPath(RuntimeFolder(), "instance.socket"))) {
        case TInstanceAnswer::Taken:
            handed = true;
            return;
        case TInstanceAnswer::Refused:
            return;
        case TInstanceAnswer::NoInstance:
            // Only NoInstance starts the program; Refused returns false without starting one.
            handed = StartProgramWithUrl(programPath, safe);
            return;
        }
    });
    return handed;
}
