#pragma once
// What the Windows socket code shares (the test servers' loopback sockets too).

#include <winsock2.h>

#include "platform/Application.h"

// Winsock is started with the program, by the file that defines this; calling it before any
// socket or name lookup makes sure that file is part of the program.
void EnsureWinsock();

inline SOCKET Native(TSocketHandle Socket) {
    return static_cast<SOCKET>(Socket);
}
