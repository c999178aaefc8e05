/*
 * Blocking IPv4 loopback sockets on POSIX for the test servers and for tests that play the peer.
 * SocketListenLoopback and SocketConnectLoopbackBlocking both build their address with
 * LoopbackAddress, and each socket made here carries close-on-exec, so a program started with
 * posix_spawn does not inherit it.
 */
#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in LoopbackAddress(std::uint16_t Port) {
    sockaddr_in Addr = {};
    Addr.sin_family = AF_INET;
    // htonl and htons put the address and the port into network byte order, as sockaddr_in
    // requires.
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Addr.sin_port = htons(Port);
    return Addr;
}

} // namespace

TSocketHandle SocketListenLoopback(std::uint16_t& Port) {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) return InvalidSocketHandle;
    // Port comes in as the port to bind; 0 lets the system pick one, and getsockname then reads
    // back the chosen port, which goes out through Port.
    sockaddr_in Addr = LoopbackAddress(Port);
    socklen_t Len = sizeof Addr;
    if (bind(Fd, reinterpret_cast<sockaddr*>(&Addr), Len) != 0 || listen(Fd, 64) != 0 ||
        getsockname(Fd, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0) {
        // A failure at any step closes the descriptor before returning the invalid handle.
        close(Fd);
        return InvalidSocketHandle;
    }
    Port = ntohs(Addr.sin_port);
    return Fd;
}

TSocketHandle SocketAccept(TSocketHandle Listener) {
    const int Fd = accept4(static_cast<int>(Listener), nullptr, nullptr, SOCK_CLOEXEC);
    return Fd < 0 ? InvalidSocketHandle : Fd;
}

TSocketHandle SocketConnectLoopbackBlocking(std::uint16_t Port) {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) return InvalidSocketHandle;
    sockaddr_in Addr = LoopbackAddress(Port);
    if (connect(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0) {
        close(Fd);
        return InvalidSocketHandle;
    }
    return Fd;
}

void SocketSetBlocking(TSocketHandle Socket, bool Blocking) {
    const int Fd = static_cast<int>(Socket);
    // The current flags are read first so that only O_NONBLOCK changes.
    const int Flags = fcntl(Fd, F_GETFL, 0);
    fcntl(Fd, F_SETFL, Blocking ? (Flags & ~O_NONBLOCK) : (Flags | O_NONBLOCK));
}

void SocketShutdownSend(TSocketHandle Socket) {
    shutdown(static_cast<int>(Socket), SHUT_WR);
}

void SocketShutdownBoth(TSocketHandle Socket) {
    shutdown(static_cast<int>(Socket), SHUT_RDWR);
}
