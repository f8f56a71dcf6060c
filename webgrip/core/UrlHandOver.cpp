#include "webgrip/core/UrlHandOver.h"

#include "platform/base/FileDescriptor.h"
#include "platform/base/Guard.h"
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
// The hand-over socket refuses anything longer.
constexpr size_t MaxHandOverBytes = 64 * 1024;

void PutLittleEndian(std::string& bytes, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

// dwData (8 bytes, 0), the byte count with the closing NUL (4 bytes), the text, a NUL.
std::string HandOverMessage(const std::string& text)
{
    std::string bytes;
    PutLittleEndian(bytes, 0, 8);
    PutLittleEndian(bytes, text.size() + 1, 4);
    bytes += text;
    bytes += '\0';
    return bytes;
}

bool SendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The 8-byte answer as a signed number; 0 when it does not come.
int64_t ReceiveAnswer(int fd)
{
    unsigned char answer[8];
    size_t got = 0;
    while (got < sizeof answer) {
        const ssize_t n = recv(fd, answer + got, sizeof answer - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        got += size_t(n);
    }
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | answer[i];
    return int64_t(value);
}

// Runs in the forked children, so it calls only what is safe after fork in a
// threaded process, and reports a failed exec by writing errno to report.
[[noreturn]] void ExecDetached(const char* program, char* const argv[], int report)
{
    setsid();
    const pid_t grandchild = fork();
    if (grandchild != 0)
        _exit(grandchild < 0 ? 1 : 0); // the program is orphaned and reparented away from the browser
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (const int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &standard, nullptr);
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        if (devNull > STDERR_FILENO)
            close(devNull);
    }
    // Nothing of the browser's descriptors goes along, save the report pipe (close-on-exec).
    if (report != 3)
        dup2(report, 3), fcntl(3, F_SETFD, FD_CLOEXEC);
    close_range(4, ~0U, 0);
    execv(program, argv);
    const int reason = errno;
    (void)!write(3, &reason, sizeof reason);
    _exit(127);
}
}

TInstanceAnswer HandToRunningInstance(const std::string& url, const std::string& socketPath)
{
    TInstanceAnswer answer = TInstanceAnswer::Refused;
    Guarded("function HandToRunningInstance(URL, SocketPath: string): TInstanceAnswer", [&] {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (socketPath.size() >= sizeof(address.sun_path) || url.size() + 1 > MaxHandOverBytes)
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
            if (errno == ENOENT || errno == ECONNREFUSED)
                answer = TInstanceAnswer::NoInstance;
            return;
        }
        const timeval timeout {AnswerTimeoutSeconds, 0};
        setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (SendAll(socket.fd, HandOverMessage(url)) && ReceiveAnswer(socket.fd) > 0)
            answer = TInstanceAnswer::Taken;
    });
    return answer;
}

bool StartProgramWithUrl(const std::string& programPath, const std::string& url)
{
    bool started = false;
    Guarded("function StartProgramWithUrl(ProgramPath, URL: string): boolean", [&] {
        if (programPath.empty() || url.find('\0') != std::string::npos)
            return;
        // Built before fork: the children allocate nothing.
        std::string separator = "--";
        std::string argument = url;
        std::string program = programPath;
        char* const argv[] = {program.data(), separator.data(), argument.data(), nullptr};
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0)
            return;
        const pid_t child = fork();
        if (child == 0) {
            close(report[0]);
            ExecDetached(program.c_str(), argv, report[1]);
        }
        close(report[1]);
        if (child < 0) {
            close(report[0]);
            return;
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // The pipe closes without a word when the exec succeeded.
        int reason = 0;
        ssize_t n;
        do
            n = read(report[0], &reason, sizeof reason);
        while (n < 0 && errno == EINTR);
        close(report[0]);
        started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
    });
    return started;
}

bool HandUrlToProgram(const std::string& url, const std::string& programPath)
{
    bool handed = false;
    Guarded("function HandUrlToProgram(URL, ProgramPath: string): boolean", [&] {
        const std::string safe = EncodeControlCharacters(url);
        switch (HandToRunningInstance(safe, JoinPath(RuntimeFolder(), "instance.socket"))) {
        case TInstanceAnswer::Taken:
            handed = true;
            return;
        case TInstanceAnswer::Refused:
            return;
        case TInstanceAnswer::NoInstance:
            handed = StartProgramWithUrl(programPath, safe);
            return;
        }
    });
    return handed;
}
