/*
 * Thin POSIX wrappers for nonblocking TCP client sockets, each reporting failure as an errno
 * value. ResolveHost gives the addresses to try; SocketOpen makes a nonblocking socket for one of
 * them, SocketStartConnect begins the connection, and once the socket is writable
 * SocketPendingError tells whether it succeeded. SocketSend and SocketRecv return a byte count, or
 * a negative value with Error set, which SocketWouldBlock, SocketRefusedOrReset and
 * SocketErrorText classify.
 */
#include "platform/Socket.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

std::vector<TSocketAddress> ResolveHost(const std::string& Host, std::uint16_t Port) {
    std::vector<TSocketAddress> Result;
    addrinfo Hints = {};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* List = nullptr;
    const std::string Service = std::to_string(Port);
    // A failed lookup yields an empty vector.
    if (getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &List) != 0) return Result;
    for (addrinfo* It = List; It; It = It->ai_next) {
        // Addresses too long for the fixed storage are skipped rather than truncated.
        if (It->ai_addrlen > sizeof(TSocketAddress::Storage)) continue;
        TSocketAddress Address;
        std::memcpy(Address.Storage, It->ai_addr, It->ai_addrlen);
        Address.Length = static_cast<int>(It->ai_addrlen);
        Result.push_back(Address);
    }
    freeaddrinfo(List);
    return Result;
}

TSocketHandle SocketOpen(const TSocketAddress& Address, int& Error) {
    const auto* Addr = reinterpret_cast<const sockaddr*>(Address.Storage);
    const int Fd = socket(Addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (Fd < 0) {
        Error = errno;
        return InvalidSocketHandle;
    }
    const int One = 1;
    // Disables Nagle's algorithm so small writes go out at once; a failure here is ignored.
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    Error = 0;
    return Fd;
}

bool SocketStartConnect(TSocketHandle Socket, const TSocketAddress& Address, int& Error) {
    const auto* Addr = reinterpret_cast<const sockaddr*>(Address.Storage);
    // On a nonblocking socket EINPROGRESS means the connection is under way, not failed; its
    // outcome comes later through SocketPendingError.
    if (connect(static_cast<int>(Socket), Addr, static_cast<socklen_t>(Address.Length)) != 0 &&
        errno != EINPROGRESS) {
        Error = errno;
        return false;
    }
    Error = 0;
    return true;
}

int SocketPendingError(TSocketHandle Socket) {
    int Error = 0;
    socklen_t Len = sizeof Error;
    // Reading SO_ERROR also clears it; if getsockopt itself fails, its own errno is returned
    // instead.
    if (getsockopt(static_cast<int>(Socket), SOL_SOCKET, SO_ERROR, &Error, &Len) != 0) return errno;
    return Error;
}

long SocketSend(TSocketHandle Socket, const void* Data, std::size_t Size, int& Error) {
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE signal.
    const ssize_t Sent = send(static_cast<int>(Socket), Data, Size, MSG_NOSIGNAL);
    Error = Sent < 0 ? errno : 0;
    return static_cast<long>(Sent);
}

long SocketRecv(TSocketHandle Socket, void* Data, std::size_t Size, int& Error) {
    ssize_t Got;
    do
        Got = recv(static_cast<int>(Socket), Data, Size, 0);
    while (Got < 0 && errno == EINTR);
    // A return of 0 with Error 0 means the peer closed the connection.
    Error = Got < 0 ? errno : 0;
    return static_cast<long>(Got);
}

bool SocketWouldBlock(int Error) {
    // EINPROGRESS is included so that a connect still under way counts as waiting, not as failing.
    return Error == EAGAIN || Error == EWOULDBLOCK || Error == EINPROGRESS;
}

void SocketClose(TSocketHandle Socket) {
    if (Socket != InvalidSocketHandle) close(static_cast<int>(Socket));
}

bool SocketRefusedOrReset(int Error) {
    return Error == ECONNREFUSED || Error == ECONNRESET;
}

std::string SocketErrorText(int Error) {
    switch (Error) {
    case ECONNREFUSED:
        return "connection refused";
    case ECONNRESET:
        return "connection reset";
    case ETIMEDOUT:
        return "connection timed out";
    case ENETUNREACH:
        return "network unreachable";
    case EHOSTUNREACH:
        return "host unreachable";
    case EPIPE:
        return "connection closed by the other side";
    case ECONNABORTED:
        return "connection aborted";
    default:
        // Any other code falls back to the C library's message.
        return std::strerror(Error);
    }
}
