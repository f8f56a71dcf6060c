#pragma once
#include <unistd.h>

// Owns a file descriptor (or -1) and closes it when it goes.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : fd(fd) {}
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    ~TFileDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    const int fd;
};
