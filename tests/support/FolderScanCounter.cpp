#include "tests/support/FolderScanCounter.h"

#include <QFile>
#include <sys/inotify.h>
#include <unistd.h>

FolderScanCounter::FolderScanCounter(const QString& folder)
{
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0)
        // With the closes watched too, opens in a row are no identical events that the
        // kernel would merge into one.
        watch = ::inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_CLOSE_NOWRITE | IN_ONLYDIR);
}

FolderScanCounter::~FolderScanCounter()
{
    if (fd >= 0)
        ::close(fd);
}

int FolderScanCounter::Scans()
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t size = fd >= 0 ? ::read(fd, buffer, sizeof buffer) : -1;
        if (size <= 0)
            break;
        for (ssize_t at = 0; at < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An event without a name is the folder's own.
            if ((event->mask & IN_OPEN) && (event->mask & IN_ISDIR) && event->len == 0)
                ++count;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return count;
}
