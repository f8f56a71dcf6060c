#pragma once
#include <QString>

// A connection of our own to the X display, held while the toolkit makes its own.
// An X server with no client left resets itself (Xvfb does, between two runs), and a
// client that connects during the reset is turned away; the toolkit then aborts the
// program. Holding a connection keeps the server from resetting, and connecting
// again for a while rides out a reset already under way. The X client library is the
// one the toolkit's X support loads anyway, opened at run time.
class TDisplayHold {
public:
    TDisplayHold() = default;
    ~TDisplayHold();
    TDisplayHold(const TDisplayHold&) = delete;
    TDisplayHold& operator=(const TDisplayHold&) = delete;

    // True when the window can open: the toolkit will not use X here, or the X display
    // accepted a connection within timeoutMs. why says what is missing when not.
    bool Take(int timeoutMs, QString& why);

private:
    void* Connection = nullptr; // an xcb_connection_t
    void (*Disconnect)(void*) = nullptr;
};
