/*
 * Blocking IPv4 loopback sockets over Winsock, matching the POSIX ones: a listener on a given or
 * system-picked port, accept, a blocking connect, and shutdown of one or both directions.
 */
#include "support/LoopbackSocket.h"

#include <winsock2.h>

#include "platform/win32/Winsock.h"

namespace {

sockaddr_in LoopbackAddress(std::uint16_t Port) {
    sockaddr_in Addr = {};
    Addr.sin_family = AF_INET;
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Addr.sin_port = htons(Port);
    return Addr;
}

} // namespace

TSocketHandle SocketListenLoopback(std::uint16_t& Port) {
    EnsureWinsock(); // a test server may listen before anything else has used a socket
    const SOCKET S = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (S == INVALID_SOCKET) return InvalidSocketHandle;
    // With Port 0 the system picks the port at bind; getsockname reads it back into Addr and from
    // there into Port.
    sockaddr_in Addr = LoopbackAddress(Port);
    int Len = sizeof Addr;
    if (bind(S, reinterpret_cast<sockaddr*>(&Addr), Len) != 0 || listen(S, 64) != 0 ||
        getsockname(S, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0) {
        // A socket that fails to bind, listen or report its name is closed before the invalid
        // handle is returned.
        closesocket(S);
        return InvalidSocketHandle;
    }
    Port = ntohs(Addr.sin_port);
    return static_cast<TSocketHandle>(S);
}

TSocketHandle SocketAccept(TSocketHandle Listener) {
    const SOCKET S = accept(Native(Listener), nullptr, nullptr);
    return S == INVALID_SOCKET ? InvalidSocketHandle : static_cast<TSocketHandle>(S);
}

TSocketHandle SocketConnectLoopbackBlocking(std::uint16_t Port) {
    // A connect can be the first use of a socket in the process, so Winsock is set up here too.
    EnsureWinsock();
    const SOCKET S = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (S == INVALID_SOCKET) return InvalidSocketHandle;
    sockaddr_in Addr = LoopbackAddress(Port);
    if (connect(S, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0) {
        closesocket(S);
        return InvalidSocketHandle;
    }
    return static_cast<TSocketHandle>(S);
}

void SocketSetBlocking(TSocketHandle Socket, bool Blocking) {
    // FIONBIO takes a nonzero value for non-blocking and 0 for blocking.
    u_long NonBlocking = Blocking ? 0 : 1;
    ioctlsocket(Native(Socket), FIONBIO, &NonBlocking);
}

void SocketShutdownSend(TSocketHandle Socket) {
    shutdown(Native(Socket), SD_SEND);
}

void SocketShutdownBoth(TSocketHandle Socket) {
    shutdown(Native(Socket), SD_BOTH);
}
