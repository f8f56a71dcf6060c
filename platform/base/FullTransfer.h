#pragma once
#include <cstddef>

// Blocking transfers of a whole block over a pipe or socket, retried after signals.

// Reads exactly size bytes; false when the other end closed or reading failed first.
// got says how many bytes came.
bool ReadFully(int fd, char* into, size_t size, size_t& got);
// Writes every byte; false when the other end went away or writing failed. A socket
// whose reader left raises no SIGPIPE.
bool WriteFully(int fd, const char* bytes, size_t size);
