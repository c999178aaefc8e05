#pragma once
// A small HTTP server for tests: it listens on 127.0.0.1 at a port the system picks and
// serves each connection on a thread of its own. It serves files with byte ranges (and can
// misbehave the ways real servers do: ignore the range, refuse HEAD, omit the length, send
// chunks, send a wrong Content-Range, throttle, stall or close early), and it can play
// exact bytes for any path. It records every request head it receives.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Socket.h"
#include "platform/Thread.h"
#include "support/TestSignal.h"

struct TTestRequest {
    std::string Raw; // the head exactly as received, up to and including the empty line
    std::string Method, Target, Version;
    std::vector<std::pair<std::string, std::string>> Headers;
    // The value of the first header of that name (ASCII case ignored); empty when missing.
    std::string Header(const std::string& Name) const;
    bool HasHeader(const std::string& Name) const;
};

class TTestHttpServer;

// One accepted connection, handed to a handler on the connection's thread.
class TTestConnection {
public:
    // False once the peer is gone or the server stops.
    bool Send(const std::string& Bytes);
    // One read of at most Max bytes; empty once the peer is gone.
    std::string Receive(std::size_t Max);
    // Waits, but returns early when the server stops.
    void Pause(unsigned Milliseconds);
    // Holds the connection open without sending until the client closes it or the server
    // stops: a stalled server.
    void Stall();
    // Ends both directions at once: a thread reading from the peer returns.
    void ShutdownBoth();
    // The connection closes without an orderly end: with request bytes still unread the
    // peer sees a reset.
    void ResetOnClose() { FResetOnClose = true; }

private:
    friend class TTestHttpServer;
    TTestConnection(TTestHttpServer& Server, TSocketHandle Socket)
        : FServer(Server), FSocket(Socket) {}
    TTestHttpServer& FServer;
    TSocketHandle FSocket;
    bool FResetOnClose = false;
};

using TTestHandler = std::function<void(const TTestRequest&, TTestConnection&)>;
// Gets every connection before anything is read from it: a server that speaks no HTTP (or
// no TLS) at all. Bytes left unread when it returns make the close a reset.
using TTestRawHandler = std::function<void(TTestConnection&)>;

struct TTestFile {
    std::string Content;
    bool IgnoreRange = false;           // answers every GET with 200 and the whole file
    bool RefuseHead = false;            // answers HEAD with 405
    bool NoContentLength = false;       // no Content-Length; the body runs to the close
    bool Chunked = false;               // the body in chunks of BlockSize
    std::int64_t ContentRangeShift = 0; // added to both ends of the Content-Range header
    std::size_t BlockSize = 64 * 1024;  // bytes per send
    unsigned BlockDelayMs = 0;          // pause after each block
    std::int64_t StallAfter = -1;       // body bytes after which the server stalls
    std::int64_t CloseAfter = -1;       // body bytes after which the server closes
    // A 206 carries at most this many bytes, whatever was asked, as some servers cap the
    // size of one answer; -1: no cap.
    std::int64_t MaxRangeBytes = -1;
    // Validators sent with every answer when not empty. A ranged GET whose If-Range matches
    // neither gets the whole file with 200, as a server does once the file has changed.
    std::string ETag = "";
    std::string LastModified = "";
    // Header lines sent as they stand with every answer, each ending in CRLF.
    std::string ExtraHeaders = "";
};

class TTestHttpServer {
public:
    TTestHttpServer();
    ~TTestHttpServer();
    TTestHttpServer(const TTestHttpServer&) = delete;
    TTestHttpServer& operator=(const TTestHttpServer&) = delete;

    std::uint16_t Port() const { return FPort; }
    // "http://127.0.0.1:<port>" followed by Path.
    std::string Url(const std::string& Path) const;

    // Routes match the request target exactly, or else its path without the query.
    // Requests to no route get a 404.
    void Handle(const std::string& Path, TTestHandler Handler);
    // Sends exactly these bytes, then closes.
    void Reply(const std::string& Path, const std::string& Bytes);
    void Redirect(const std::string& Path, int Status, const std::string& Location);
    void ServeFile(const std::string& Path, TTestFile File);
    // From now on every connection goes to Handler instead of the routes.
    void HandleRaw(TTestRawHandler Handler);
    // From now on every request, whatever its target, goes to Handler (a proxy sees
    // absolute addresses and CONNECT).
    void HandleAll(TTestHandler Handler);

    std::vector<TTestRequest> Requests() const;
    // Connections open now whose request head has not come yet, such as one a client opened
    // ahead of its request (a raw handler's connections are not counted).
    int WaitingConnections() const { return FWaiting; }
    std::vector<TTestRequest> RequestsFor(const std::string& Target) const;
    // Ends every connection and waits for its thread; also done by the destructor.
    void Stop();

private:
    friend class TTestConnection;
    void AcceptLoop();
    void Serve(TSocketHandle Socket);
    void ServeRequest(TSocketHandle Socket);
    TTestHandler Route(const std::string& Target) const;
    bool Stopping() const { return FStopping; }

    TSocketHandle FListener = InvalidSocketHandle;
    std::uint16_t FPort = 0;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FWaiting{0};
    bool FStarted = false; // the accept thread runs until Stop
    TThread FAcceptThread;
    mutable TCriticalSection FLock;
    TTestSignal FStopSignal; // cuts scripted pauses short
    std::map<std::string, TTestHandler> FRoutes;
    TTestRawHandler FRawHandler;
    TTestHandler FAllHandler;
    std::vector<TTestRequest> FRequests;
    std::vector<std::unique_ptr<TThread>> FConnections;
    std::vector<TSocketHandle> FOpenSockets;
};

// Answers Request the way ServeFile does, for handlers that misbehave only sometimes.
void ServeFileRequest(const TTestFile& File, const TTestRequest& Request,
                      TTestConnection& Connection);

// An answer of Status ("403 Forbidden") without a body, after which the connection closes.
void AnswerEmpty(TTestConnection& Connection, const std::string& Status);

// The response head of a file request, for handlers that build their own answers.
std::string TestStatusLine(int Status);

// The bounds of a Range header of the form "bytes=First-Last"; false for any other form.
bool ParseRangeHeader(const std::string& Value, std::int64_t& First, std::int64_t& Last);
