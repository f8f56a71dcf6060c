/*
 * Loops read or send until the whole block has moved. It restarts after EINTR and stops at end of
 * file, at a zero-byte transfer or at any other error.
 */
#include "platform/base/FullTransfer.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

bool ReadFully(int fd, char* into, size_t size, size_t& got)
{
    got = 0;
    while (got < size) {
        const ssize_t n = read(fd, into + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

bool WriteFully(int fd, const char* bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL keeps a socket from raising SIGPIPE; ENOTSOCK means a pipe or file, which
        // falls back to write.
        ssize_t n = send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}
