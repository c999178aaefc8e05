/*
 * Answers each proxied request through the handler that TestProxyHandler returns: a fixed 407 when
 * credentials are asked for, a tunnel for CONNECT, and forwarding of an absolute-address request
 * otherwise. Both paths resolve the target through LoopbackPort, so any host other than the
 * loopback names, or a port that refuses, gets 502. Tunnel relays in both directions: a second
 * thread copies client to origin while the calling thread copies origin to client. PassOn rewrites
 * only the request line to origin form and relays the answer until the origin closes.
 */
#include "TestProxy.h"

#include <cstdlib>

#include "platform/Thread.h"
#include "support/LoopbackSocket.h"

namespace {

// The port of "127.0.0.1:PORT" or "localhost:PORT"; 0 for any other host.
std::uint16_t LoopbackPort(const std::string& Authority) {
    const std::size_t Colon = Authority.rfind(':');
    if (Colon == std::string::npos) return 0;
    const std::string Host = Authority.substr(0, Colon);
    if (Host != "127.0.0.1" && Host != "localhost") return 0;
    // strtol stops at the first non-digit, so "localhost:80x" yields 80; an empty or non-numeric
    // port yields 0, which the range check rejects.
    const long Port = std::strtol(Authority.c_str() + Colon + 1, nullptr, 10);
    return Port > 0 && Port < 65536 ? static_cast<std::uint16_t>(Port) : 0;
}

// Copies the origin's bytes to the client until the origin closes.
void RelayFromOrigin(TSocketHandle Origin, TTestConnection& Client) {
    char Buffer[16384];
    for (;;) {
        int Error = 0;
        // N is 0 when the origin closes and negative on error; either ends the relay, as does a
        // failed send to the client.
        const long N = SocketRecv(Origin, Buffer, sizeof Buffer, Error);
        if (N <= 0 || !Client.Send(std::string(Buffer, static_cast<std::size_t>(N)))) return;
    }
}

void Tunnel(const TTestRequest& Request, TTestConnection& Client) {
    const std::uint16_t Port = LoopbackPort(Request.Target);
    const TSocketHandle Origin = Port ? SocketConnectLoopbackBlocking(Port) : InvalidSocketHandle;
    if (Origin == InvalidSocketHandle) return AnswerEmpty(Client, "502 Bad Gateway");
    SocketSetBlocking(Origin, true);
    // The 200 line goes out before any relaying starts, so every client byte after it is tunnel
    // data.
    Client.Send("HTTP/1.1 200 Connection established\r\n\r\n");
    TThread Upward;
    Upward.Start([&] {
        for (std::string Bytes = Client.Receive(16384); !Bytes.empty();
             Bytes = Client.Receive(16384))
            if (!SocketSendAll(Origin, Bytes)) break;
        // Half-closing tells the origin the client is done while its answer can still flow back.
        SocketShutdownSend(Origin);
    });
    RelayFromOrigin(Origin, Client);
    // Without this, Join could wait forever in Receive on a client that keeps its side open after
    // the origin closed.
    Client.ShutdownBoth(); // the upward half may still wait for the client
    Upward.Join();
    SocketClose(Origin);
}

void PassOn(const TTestRequest& Request, TTestConnection& Client) {
    const std::string Prefix = "http://";
    if (Request.Target.compare(0, Prefix.size(), Prefix) != 0)
        return AnswerEmpty(Client, "400 Bad Request");
    const std::size_t Slash = Request.Target.find('/', Prefix.size());
    const std::string Authority = Request.Target.substr(Prefix.size(), Slash - Prefix.size());
    const std::string Path = Slash == std::string::npos ? "/" : Request.Target.substr(Slash);
    const std::uint16_t Port = LoopbackPort(Authority);
    const TSocketHandle Origin = Port ? SocketConnectLoopbackBlocking(Port) : InvalidSocketHandle;
    if (Origin == InvalidSocketHandle) return AnswerEmpty(Client, "502 Bad Gateway");
    SocketSetBlocking(Origin, true);
    // Everything from the first CRLF on, headers and body alike, goes through unchanged after the
    // rewritten request line.
    const std::string Rest = Request.Raw.substr(Request.Raw.find("\r\n"));
    if (SocketSendAll(Origin, Request.Method + " " + Path + " " + Request.Version + Rest))
        RelayFromOrigin(Origin, Client);
    SocketClose(Origin);
}

} // namespace

TTestHandler TestProxyHandler(bool AskForCredentials) {
    return [AskForCredentials](const TTestRequest& Request, TTestConnection& Client) {
        // Checked before the method, so CONNECT is refused the same way.
        if (AskForCredentials) {
            Client.Send("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: "
                        "Basic realm=\"test\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        if (Request.Method == "CONNECT")
            Tunnel(Request, Client);
        else
            PassOn(Request, Client);
    };
}
