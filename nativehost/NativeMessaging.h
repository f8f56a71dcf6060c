#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The browsers' native-messaging channel: every message, either way, is a 32-bit
// length in the machine's byte order followed by that many bytes of UTF-8 JSON.
// Nothing else may ever appear on the host's standard output.

// The most a host takes from the browser; a longer message is refused unread.
inline constexpr uint32_t MaxNativeMessageBytes = 1024 * 1024;

enum class TNativeRead {
    Message,  // one whole message is in text
    End,      // the browser closed the channel between messages
    TooLarge, // the length is above MaxNativeMessageBytes
    Broken,   // the channel ended inside a message, or reading failed
};

// Reads one message from fd, waiting as long as the browser takes.
TNativeRead ReadNativeMessage(int fd, std::string& text);
// Writes one message to fd; false when it could not be written whole.
bool WriteNativeMessage(int fd, std::string_view text);

// The length prefix alone, for the reader and for tests.
std::string NativeMessageLength(uint32_t length);
