#pragma once
// What the Windows socket files share.

#include <winsock2.h>

#include "platform/Application.h"

void EnsureWinsock();

inline SOCKET Native(TSocketHandle Socket) {
    return static_cast<SOCKET>(Socket);
}
