#pragma once
// What the Windows socket code shares (the test servers' loopback sockets too).

#include <winsock2.h>

#include "platform/Application.h"

// Winsock is started with the program, by a plain global of the file that defines this: a
// function-local static would bring in the library's thread-safe guard (for the size of
// Setup.exe, README "Size tactics"). Code outside that file (the test servers' sockets)
// calls this before its first socket, which makes sure the file is part of the program.
void EnsureWinsock();

inline SOCKET Native(TSocketHandle Socket) {
    return static_cast<SOCKET>(Socket);
}
