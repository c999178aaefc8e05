#pragma once
// Blocking sockets on 127.0.0.1 for the test servers and for tests that play the peer
// themselves. The program never listens and never blocks on a socket, so these live with the
// tests; the rest of the socket API is the program's own (platform/Socket.h).

#include <cstdint>
#include <string>

#include "platform/Socket.h"

// A blocking listener on 127.0.0.1 and a port the system picks; Port receives it.
TSocketHandle SocketListenLoopback(std::uint16_t& Port);
TSocketHandle SocketAccept(TSocketHandle Listener);
// Blocking connect to 127.0.0.1:Port.
TSocketHandle SocketConnectLoopbackBlocking(std::uint16_t Port);
void SocketSetBlocking(TSocketHandle Socket, bool Blocking);
// Sends nothing more; the peer sees the end of the stream.
void SocketShutdownSend(TSocketHandle Socket);
// Ends both directions; a thread blocked in SocketRecv on this socket returns.
void SocketShutdownBoth(TSocketHandle Socket);

// Sends all of Bytes on a blocking socket; false when the peer is gone first.
inline bool SocketSendAll(TSocketHandle Socket, const std::string& Bytes) {
    std::size_t Sent = 0;
    while (Sent < Bytes.size()) {
        int Error = 0;
        const long N = SocketSend(Socket, Bytes.data() + Sent, Bytes.size() - Sent, Error);
        if (N <= 0) return false;
        Sent += static_cast<std::size_t>(N);
    }
    return true;
}
