#include "platform/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/Text.h"
#include "platform/win32/Winsock.h"

namespace {
// The one place Winsock is started: at the program's start, before any thread of ours, so
// that every socket or name lookup finds it started on whichever thread it runs (test
// servers listen on threads of their own before the loop exists). A plain global needs no
// guard that several threads would take.
const bool WinsockStarted = [] {
    WSADATA Data;
    return WSAStartup(MAKEWORD(2, 2), &Data) == 0;
}();
} // namespace

// Code of this file needs no call: it is part of the program, and so is the global above.
void EnsureWinsock() {
    (void)WinsockStarted; // nothing to do: started with the program
}

std::vector<TSocketAddress> ResolveHost(const std::string& Host, std::uint16_t Port) {
    std::vector<TSocketAddress> Result;
    addrinfo Hints = {};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* List = nullptr;
    const std::string Service = IntToStr(Port);
    if (getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &List) != 0) return Result;
    for (addrinfo* It = List; It; It = It->ai_next) {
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
    const SOCKET S = socket(Addr->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (S == INVALID_SOCKET) {
        Error = WSAGetLastError();
        return InvalidSocketHandle;
    }
    const BOOL One = TRUE;
    setsockopt(S, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&One), sizeof One);
    u_long NonBlocking = 1;
    ioctlsocket(S, FIONBIO, &NonBlocking);
    Error = 0;
    return static_cast<TSocketHandle>(S);
}

bool SocketStartConnect(TSocketHandle Socket, const TSocketAddress& Address, int& Error) {
    const auto* Addr = reinterpret_cast<const sockaddr*>(Address.Storage);
    if (connect(Native(Socket), Addr, Address.Length) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
        Error = WSAGetLastError();
        return false;
    }
    Error = 0;
    return true;
}

int SocketPendingError(TSocketHandle Socket) {
    int Error = 0;
    int Len = sizeof Error;
    if (getsockopt(Native(Socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&Error), &Len) !=
        0)
        return WSAGetLastError();
    return Error;
}

long SocketSend(TSocketHandle Socket, const void* Data, std::size_t Size, int& Error) {
    const int Sent =
        send(Native(Socket), static_cast<const char*>(Data), static_cast<int>(Size), 0);
    Error = Sent == SOCKET_ERROR ? WSAGetLastError() : 0;
    return Sent == SOCKET_ERROR ? -1 : Sent;
}

long SocketRecv(TSocketHandle Socket, void* Data, std::size_t Size, int& Error) {
    const int Got = recv(Native(Socket), static_cast<char*>(Data), static_cast<int>(Size), 0);
    Error = Got == SOCKET_ERROR ? WSAGetLastError() : 0;
    return Got == SOCKET_ERROR ? -1 : Got;
}

bool SocketWouldBlock(int Error) {
    return Error == WSAEWOULDBLOCK || Error == WSAEINPROGRESS;
}

void SocketClose(TSocketHandle Socket) {
    if (Socket != InvalidSocketHandle) closesocket(Native(Socket));
}

bool SocketRefusedOrReset(int Error) {
    return Error == WSAECONNREFUSED || Error == WSAECONNRESET;
}

std::string SocketErrorText(int Error) {
    switch (Error) {
    case WSAECONNREFUSED:
        return "connection refused";
    case WSAECONNRESET:
        return "connection reset";
    case WSAETIMEDOUT:
        return "connection timed out";
    case WSAENETUNREACH:
    case WSAENETDOWN:
        return "network unreachable";
    case WSAEHOSTUNREACH:
        return "host unreachable";
    case WSAECONNABORTED:
        return "connection aborted";
    case WSAEADDRNOTAVAIL:
        return "address not available";
    default:
        return "socket error " + IntToStr(Error);
    }
}
