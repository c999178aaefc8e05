#pragma once
// Plain TCP sockets over the platform's socket API. Addresses are opaque; host names are
// resolved by a blocking call that belongs on a worker thread. An error is the system's own
// number, errno on Linux and a Winsock code (WSAE...) on Windows, so the same failure has a
// different number on each; portable code reads one only through SocketWouldBlock,
// SocketRefusedOrReset and SocketErrorText, and passes it on unchanged (a request's ErrCode is such
// a number).

#include "platform/Application.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TSocketAddress {
    unsigned char Storage[128] = {};
    int Length = 0;
};

// Blocking name lookup (numeric addresses too); empty on failure.
std::vector<TSocketAddress> ResolveHost(const std::string& Host, std::uint16_t Port);

// A non-blocking TCP socket for Address's family; InvalidSocketHandle on failure, with Error
// set. Put a TSocketNotifier on it before SocketStartConnect: Windows reports the end of a
// connect only to a window that was listening when it ended.
TSocketHandle SocketOpen(const TSocketAddress& Address, int& Error);
// Starts a connect; true when it is under way or done (seWrite tells its end), false with
// Error set when it failed at once.
bool SocketStartConnect(TSocketHandle Socket, const TSocketAddress& Address, int& Error);

// The error left by a non-blocking connect; 0 when it succeeded.
int SocketPendingError(TSocketHandle Socket);

// Bytes sent or received; 0 from SocketRecv is the end of the stream; -1 on error, with
// Error set (test SocketWouldBlock on it).
long SocketSend(TSocketHandle Socket, const void* Data, std::size_t Size, int& Error);
long SocketRecv(TSocketHandle Socket, void* Data, std::size_t Size, int& Error);
bool SocketWouldBlock(int Error);
// A socket error in a few English words ("connection refused", "connection reset").
std::string SocketErrorText(int Error);
// The server would not take the connection, or dropped it: refused or reset.
bool SocketRefusedOrReset(int Error);
void SocketClose(TSocketHandle Socket);
