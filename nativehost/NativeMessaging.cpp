/*
 * Frames native-messaging traffic. The prefix is a uint32_t's raw bytes, so it follows the
 * machine's byte order, and both directions use the whole-block transfers.
 */
#include "nativehost/NativeMessaging.h"

#include "platform/base/FullTransfer.h"

#include <cstring>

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
    // No byte before the failure means the browser closed between messages; a partial prefix
    // counts as Broken.
    if (!ReadFully(fd, reinterpret_cast<char*>(&length), sizeof length, got))
        return got == 0 ? TNativeRead::End : TNativeRead::Broken;
    // Checked before resizing, so an oversized length never allocates.
    if (length > MaxNativeMessageBytes)
        return TNativeRead::TooLarge;
    text.resize(length);
    return ReadFully(fd, text.data(), length, got) ? TNativeRead::Message : TNativeRead::Broken;
}

bool WriteNativeMessage(int fd, std::string_view text)
{
    if (text.size() > UINT32_MAX)
        return false;
    const std::string bytes = NativeMessageLength(uint32_t(text.size())) + std::string(text);
    return WriteFully(fd, bytes.data(), bytes.size());
}
