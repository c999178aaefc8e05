// The blocking loopback sockets of the test servers. A file of their own: the Windows linker
// keeps every function of an object it takes, and the installer never listens.

#include "platform/Socket.h"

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

// A Port of 0 lets the system pick a free port, and getsockname reads the port actually bound back
// into Port. If bind, listen (backlog 64) or getsockname fails, the socket is closed and
// InvalidSocketHandle is returned.
TSocketHandle SocketListenLoopback(std::uint16_t& Port) {
    EnsureWinsock();
    const SOCKET S = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (S == INVALID_SOCKET) return InvalidSocketHandle;
    sockaddr_in Addr = LoopbackAddress(Port);
    int Len = sizeof Addr;
    if (bind(S, reinterpret_cast<sockaddr*>(&Addr), Len) != 0 || listen(S, 64) != 0 ||
        getsockname(S, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0) {
        closesocket(S);
        return InvalidSocketHandle;
    }
    Port = ntohs(Addr.sin_port);
    return static_cast<TSocketHandle>(S);
}

TSocketHandle SocketAccept(TSocketHandle Listener) {
    // Blocks until a client connects, without asking for the peer's address.
    const SOCKET S = accept(Native(Listener), nullptr, nullptr);
    return S == INVALID_SOCKET ? InvalidSocketHandle : static_cast<TSocketHandle>(S);
}

TSocketHandle SocketConnectLoopbackBlocking(std::uint16_t Port) {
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
