#pragma once
// What the Windows socket code shares (the test servers' loopback sockets too).

#include <winsock2.h>

#include "platform/Application.h"

// Starts Winsock on its first call; call it before any socket or name lookup.
void EnsureWinsock();

inline SOCKET Native(TSocketHandle Socket) {
    return static_cast<SOCKET>(Socket);
}
