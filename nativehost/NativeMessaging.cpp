#include "nativehost/NativeMessaging.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
// Reads exactly size bytes; false at an early end or an error. got tells how many came.
bool ReadExactly(int fd, char* into, size_t size, size_t& got)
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
}

std::string NativeMessageLength(uint32_t length)
{
    std::string bytes(sizeof length, '\0');
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

TNativeRead ReadNativeMessage(int fd, std::string& text)
{
    uint32_t length = 0;
    size_t got = 0;
    if (!ReadExactly(fd, reinterpret_cast<char*>(&length), sizeof length, got))
        return got == 0 ? TNativeRead::End : TNativeRead::Broken;
    if (length == 0 || length > MaxNativeMessageBytes)
        return TNativeRead::TooLarge;
    text.resize(length);
    return ReadExactly(fd, text.data(), length, got) ? TNativeRead::Message : TNativeRead::Broken;
}

bool WriteNativeMessage(int fd, std::string_view text)
{
    if (text.size() > UINT32_MAX)
        return false;
    const std::string bytes = NativeMessageLength(uint32_t(text.size())) + std::string(text);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}
