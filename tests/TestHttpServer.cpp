/*
 * Opens a loopback listener and an accept thread; every accepted socket is listed in FOpenSockets
 * and served on a thread of its own, either by the raw handler or by reading one request head,
 * recording it and calling the route's handler. Handlers answer through TTestConnection, whose
 * sends, pauses and stalls end once Stop has set FStopping, fired the stop signal and shut the
 * open sockets down. ServeFileRequest turns a TTestFile and a request into a status, header lines
 * and a body that SendBody cuts into blocks. Stop has to shut sockets and wake the accept call
 * before it joins any thread.
 */
#include "TestHttpServer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/Text.h"
#include "support/LoopbackSocket.h"

namespace {

// A head that still lacks its empty line once this many bytes have come is dropped unanswered.
constexpr std::size_t RequestHeadLimit = 64 * 1024;

// Phrases for TestStatusLine; a status not listed gets the word "Status" as its phrase.
const char* ReasonOf(int Status) {
    switch (Status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    default:
        return "Status";
    }
}

// The request line is split at its first and last blank, so "GET /a b HTTP/1.1" keeps "/a b" as
// its target; a line with fewer than two blanks fails. Header lines are read up to the first empty
// line; lines without a colon are skipped, names keep their case and values lose surrounding
// blanks.
bool ParseRequestHead(const std::string& Raw, TTestRequest& Out) {
    Out.Raw = Raw;
    std::size_t LineEnd = Raw.find("\r\n");
    const std::string First = Raw.substr(0, LineEnd);
    const std::size_t A = First.find(' '), B = First.rfind(' ');
    if (A == std::string::npos || A == B) return false;
    Out.Method = First.substr(0, A);
    Out.Target = First.substr(A + 1, B - A - 1);
    Out.Version = First.substr(B + 1);
    for (std::size_t Pos = LineEnd + 2; Pos < Raw.size();) {
        LineEnd = Raw.find("\r\n", Pos);
        if (LineEnd == std::string::npos || LineEnd == Pos) break;
        const std::string Line = Raw.substr(Pos, LineEnd - Pos);
        const std::size_t Colon = Line.find(':');
        if (Colon != std::string::npos)
            Out.Headers.emplace_back(Line.substr(0, Colon), TrimBlanks(Line.substr(Colon + 1)));
        Pos = LineEnd + 2;
    }
    return true;
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" against a file of Size bytes; false when the
// range cannot be served (416).
bool ParseRange(const std::string& Value, std::int64_t Size, std::int64_t& First,
                std::int64_t& Last) {
    if (Value.compare(0, 6, "bytes=") != 0) return false;
    const std::string Bounds = Value.substr(6);
    const std::size_t Dash = Bounds.find('-');
    if (Dash == std::string::npos) return false;
    const std::string A = Bounds.substr(0, Dash), B = Bounds.substr(Dash + 1);
    // For Size 100: "bytes=-5" gives 95-99, "bytes=-200" gives 0-99, "bytes=90-" gives 90-99 and
    // "bytes=10-500" is clipped to 10-99. "bytes=100-199" fails because First is not below Size,
    // as does any range against an empty file. A bound that is not a number makes stoll throw,
    // which counts as unservable.
    try {
        if (A.empty()) {
            const std::int64_t N = std::stoll(B);
            First = std::max<std::int64_t>(0, Size - N);
            Last = Size - 1;
        } else {
            First = std::stoll(A);
            Last = B.empty() ? Size - 1 : std::min<std::int64_t>(std::stoll(B), Size - 1);
        }
    } catch (...) {
        return false;
    }
    return First >= 0 && First < Size && First <= Last;
}

// Lowercase hex without leading zeros for chunk sizes: 300 gives "12c", and the do-while gives "0"
// for zero.
std::string ToHex(std::size_t Value) {
    static const char Digits[] = "0123456789abcdef";
    std::string Out;
    do {
        Out.insert(Out.begin(), Digits[Value % 16]);
        Value /= 16;
    } while (Value);
    return Out;
}

// Sends Body in the file's blocks and framing; stops early as the file says.
void SendBody(TTestConnection& Connection, const TTestFile& File, const std::string& Body) {
    // Each block is clipped to end exactly at StallAfter or CloseAfter, so a later pass finds Sent
    // equal to the limit. For 100 bytes in blocks of 7 with CloseAfter 30, the blocks are 7, 7, 7,
    // 7 and 2, then the next pass returns without the chunk terminator. A limit of 0 sends nothing
    // at all.
    std::size_t Sent = 0;
    while (Sent < Body.size()) {
        std::size_t Block = std::min(File.BlockSize, Body.size() - Sent);
        for (const std::int64_t Limit : {File.StallAfter, File.CloseAfter})
            if (Limit >= 0 && static_cast<std::size_t>(Limit) > Sent)
                Block = std::min(Block, static_cast<std::size_t>(Limit) - Sent);
        if (File.StallAfter >= 0 && Sent == static_cast<std::size_t>(File.StallAfter))
            return Connection.Stall();
        if (File.CloseAfter >= 0 && Sent == static_cast<std::size_t>(File.CloseAfter)) return;
        std::string Piece = Body.substr(Sent, Block);
        if (File.Chunked) Piece = ToHex(Piece.size()) + "\r\n" + Piece + "\r\n";
        // A failed send means the peer is gone or the server is stopping; the rest of the body is
        // dropped.
        if (!Connection.Send(Piece)) return;
        Sent += Block;
        if (File.BlockDelayMs) Connection.Pause(File.BlockDelayMs);
    }
    // A stall at exactly the body's length comes after every byte but before the final empty
    // chunk, so a chunked client keeps waiting for the end.
    if (File.StallAfter >= 0 && Sent == static_cast<std::size_t>(File.StallAfter))
        return Connection.Stall();
    if (File.Chunked) Connection.Send("0\r\n\r\n");
}

} // namespace

// The body is always sent after the whole head, which goes out in one Send.
void ServeFileRequest(const TTestFile& File, const TTestRequest& Request,
                      TTestConnection& Connection) {
    const bool IsHead = Request.Method == "HEAD";
    if (IsHead && File.RefuseHead) {
        Connection.Send(TestStatusLine(405) + "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // First and Last start as the whole file; with empty Content Last is -1 and the body below is
    // empty.
    const auto Size = static_cast<std::int64_t>(File.Content.size());
    std::int64_t First = 0, Last = Size - 1;
    int Status = 200;
    std::string Head;
    const std::string IfRange = Request.Header("If-Range");
    // Without If-Range any range is honoured; with one that is empty or matches neither validator
    // the range is ignored and the whole file goes out with 200.
    const bool RangeValid =
        !Request.HasHeader("If-Range") ||
        (!IfRange.empty() && (IfRange == File.ETag || IfRange == File.LastModified));
    // HEAD never takes part in ranges: it gets 200 with the whole file's length.
    if (!IsHead && !File.IgnoreRange && RangeValid && Request.HasHeader("Range")) {
        if (!ParseRange(Request.Header("Range"), Size, First, Last)) {
            Connection.Send(TestStatusLine(416) + "Content-Range: bytes */" + std::to_string(Size) +
                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        Status = 206;
        // With MaxRangeBytes 10, a request for 0-99 is answered with 0-9, and the Content-Range
        // shows 0-9/100.
        if (File.MaxRangeBytes > 0) Last = std::min(Last, First + File.MaxRangeBytes - 1);
        // The shift alters only the header, not the body: range 10-19 with shift 5 sends bytes
        // 10-19 labelled "bytes 15-24/100".
        Head += "Content-Range: bytes " + std::to_string(First + File.ContentRangeShift) + "-" +
                std::to_string(Last + File.ContentRangeShift) + "/" + std::to_string(Size) + "\r\n";
    }
    const std::string Body = File.Content.substr(static_cast<std::size_t>(First),
                                                 static_cast<std::size_t>(Last - First + 1));
    // Chunked framing replaces Content-Length, but a HEAD for a chunked file gets Content-Length
    // unless NoContentLength is set.
    if (File.Chunked && !IsHead)
        Head += "Transfer-Encoding: chunked\r\n";
    else if (!File.NoContentLength)
        Head += "Content-Length: " + std::to_string(Body.size()) + "\r\n";
    if (!File.ETag.empty()) Head += "ETag: " + File.ETag + "\r\n";
    if (!File.LastModified.empty()) Head += "Last-Modified: " + File.LastModified + "\r\n";
    Head += File.ExtraHeaders;
    Head += "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n";
    // A HEAD ends here, after its head.
    if (!Connection.Send(TestStatusLine(Status) + Head) || IsHead) return;
    SendBody(Connection, File, Body);
}

std::string TestStatusLine(int Status) {
    return "HTTP/1.1 " + std::to_string(Status) + " " + ReasonOf(Status) + "\r\n";
}

// Only the explicit form parses: "bytes=-5" is read by strtoll as First = -5, End lands on the
// terminator and the result is false, while "bytes=100-" sets Last to 0 because nothing follows
// the dash.
bool ParseRangeHeader(const std::string& Value, std::int64_t& First, std::int64_t& Last) {
    if (Value.compare(0, 6, "bytes=") != 0) return false;
    char* End = nullptr;
    First = std::strtoll(Value.c_str() + 6, &End, 10);
    if (*End != '-') return false;
    Last = std::strtoll(End + 1, nullptr, 10);
    return true;
}

// Linear search, so with repeated names the first wins.
std::string TTestRequest::Header(const std::string& Name) const {
    for (const auto& Field : Headers)
        if (SameTextAscii(Field.first, Name)) return Field.second;
    return std::string();
}

bool TTestRequest::HasHeader(const std::string& Name) const {
    for (const auto& Field : Headers)
        if (SameTextAscii(Field.first, Name)) return true;
    return false;
}

// Loops because one socket send may take only part of the bytes; when the server starts stopping
// before all are out, the result is false. Empty Bytes gives true.
bool TTestConnection::Send(const std::string& Bytes) {
    std::size_t Sent = 0;
    while (Sent < Bytes.size() && !FServer.Stopping()) {
        int Error = 0;
        const long N = SocketSend(FSocket, Bytes.data() + Sent, Bytes.size() - Sent, Error);
        if (N <= 0) return false;
        Sent += static_cast<std::size_t>(N);
    }
    return Sent == Bytes.size();
}

// An error and an orderly close both give an empty string.
std::string TTestConnection::Receive(std::size_t Max) {
    std::string Out(Max, '\0');
    int Error = 0;
    const long N = SocketRecv(FSocket, &Out[0], Max, Error);
    Out.resize(N > 0 ? static_cast<std::size_t>(N) : 0);
    return Out;
}

// Waits on FStopSignal, which Stop sets, so every pause ends at once then.
void TTestConnection::Pause(unsigned Milliseconds) {
    FServer.FStopSignal.Wait(Milliseconds);
}

// Reads and discards until the peer closes, a read fails or the server stops; Stop shuts this
// socket down, which ends a blocked read.
void TTestConnection::Stall() {
    char Buffer[256];
    int Error = 0;
    while (!FServer.Stopping() && SocketRecv(FSocket, Buffer, sizeof Buffer, Error) > 0) {
    }
}

void TTestConnection::ShutdownBoth() {
    SocketShutdownBoth(FSocket);
}

// FStarted records whether the accept thread runs, so Stop knows there is a thread to join.
TTestHttpServer::TTestHttpServer() {
    FListener = SocketListenLoopback(FPort);
    FStarted = FAcceptThread.Start([this] { AcceptLoop(); });
}

// Stop returns at once when it has run before.
TTestHttpServer::~TTestHttpServer() {
    Stop();
}

std::string TTestHttpServer::Url(const std::string& Path) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + Path;
}

// Replaces any handler Path had; locked because connection threads read FRoutes in Route.
void TTestHttpServer::Handle(const std::string& Path, TTestHandler Handler) {
    TLock Guard(FLock);
    FRoutes[Path] = std::move(Handler);
}

void TTestHttpServer::Reply(const std::string& Path, const std::string& Bytes) {
    Handle(Path, [Bytes](const TTestRequest&, TTestConnection& C) { C.Send(Bytes); });
}

// The body "redirect!" is the 9 bytes that Content-Length states.
void TTestHttpServer::Redirect(const std::string& Path, int Status, const std::string& Location) {
    Reply(Path, TestStatusLine(Status) + "Location: " + Location +
                    "\r\nContent-Length: 9\r\nConnection: close\r\n\r\nredirect!");
}

// File is copied into the handler, so changing the caller's TTestFile later changes nothing
// served.
void TTestHttpServer::ServeFile(const std::string& Path, TTestFile File) {
    Handle(Path, [File](const TTestRequest& Request, TTestConnection& Connection) {
        ServeFileRequest(File, Request, Connection);
    });
}

// Returns a copy under the lock, since connection threads append while tests read.
std::vector<TTestRequest> TTestHttpServer::Requests() const {
    TLock Guard(FLock);
    return FRequests;
}

// Compares the whole target, query included.
std::vector<TTestRequest> TTestHttpServer::RequestsFor(const std::string& Target) const {
    std::vector<TTestRequest> Out;
    for (const TTestRequest& Request : Requests())
        if (Request.Target == Target) Out.push_back(Request);
    return Out;
}

// HandleAll wins over every route; then the exact target, then its path before '?', so "/f?x=1"
// reaches "/f" when "/f?x=1" has no route of its own. The handler is returned by copy, so it runs
// without the lock and a later Handle cannot change it mid-request.
TTestHandler TTestHttpServer::Route(const std::string& Target) const {
    TLock Guard(FLock);
    if (FAllHandler) return FAllHandler;
    auto It = FRoutes.find(Target);
    if (It == FRoutes.end()) It = FRoutes.find(Target.substr(0, Target.find('?')));
    if (It != FRoutes.end()) return It->second;
    return [](const TTestRequest&, TTestConnection& C) {
        C.Send(TestStatusLine(404) + "Content-Length: 9\r\nConnection: close\r\n\r\nnot found");
    };
}

// The lock is taken after accept returns, so FStopping, set by Stop under the same lock, is seen
// here; the connection Stop opens to wake this call is closed here unserved. A socket is listed
// before its thread starts so Stop can shut it down, and unlisted again if the thread fails to
// start.
void TTestHttpServer::AcceptLoop() {
    for (;;) {
        const TSocketHandle Socket = SocketAccept(FListener);
        TLock Guard(FLock);
        if (FStopping || Socket == InvalidSocketHandle) {
            SocketClose(Socket);
            return;
        }
        FOpenSockets.push_back(Socket);
        FConnections.push_back(std::make_unique<TThread>());
        if (!FConnections.back()->Start([this, Socket] { Serve(Socket); })) {
            FOpenSockets.pop_back();
            SocketClose(Socket);
        }
    }
}

// Serve reads this once per connection at its start.
void TTestHttpServer::HandleRaw(TTestRawHandler Handler) {
    TLock Guard(FLock);
    FRawHandler = std::move(Handler);
}

void TTestHttpServer::HandleAll(TTestHandler Handler) {
    TLock Guard(FLock);
    FAllHandler = std::move(Handler);
}

// The raw handler is copied under the lock and run without it.
void TTestHttpServer::Serve(TSocketHandle Socket) {
    TTestRawHandler Raw;
    {
        TLock Guard(FLock);
        Raw = FRawHandler;
    }
    bool Reset = false;
    if (Raw) {
        TTestConnection Connection(*this, Socket);
        Raw(Connection);
        Reset = Connection.FResetOnClose;
    } else {
        ServeRequest(Socket);
    }
    // Without the orderly end of sending, a close with unread request bytes reaches the peer as a
    // reset.
    if (!Reset) SocketShutdownSend(Socket);
    TLock Guard(FLock);
    // Unlists the socket AcceptLoop listed, under the lock, so Stop never shuts down a closed
    // handle.
    FOpenSockets.erase(std::find(FOpenSockets.begin(), FOpenSockets.end(), Socket));
    SocketClose(Socket);
}

// FWaiting counts this connection only while its head is being read. Bytes past the empty line are
// cut off, and a head that never completes or has a bad request line gets no answer and no record.
void TTestHttpServer::ServeRequest(TSocketHandle Socket) {
    std::string Head;
    char Buffer[4096];
    int Error = 0;
    ++FWaiting;
    while (Head.find("\r\n\r\n") == std::string::npos && Head.size() < RequestHeadLimit) {
        const long N = SocketRecv(Socket, Buffer, sizeof Buffer, Error);
        if (N <= 0) break;
        Head.append(Buffer, static_cast<std::size_t>(N));
    }
    --FWaiting;
    const std::size_t End = Head.find("\r\n\r\n");
    TTestRequest Request;
    if (End == std::string::npos || !ParseRequestHead(Head.substr(0, End + 4), Request)) return;
    {
        // The request is recorded before the handler runs, so tests see it even while a handler
        // stalls.
        TLock Guard(FLock);
        FRequests.push_back(Request);
    }
    TTestConnection Connection(*this, Socket);
    Route(Request.Target)(Request, Connection);
}

// A second call returns at once.
void TTestHttpServer::Stop() {
    if (!FStarted) return;
    FStarted = false;
    {
        // Shutting open sockets under the lock ends blocked reads and Send loops on connection
        // threads, so the joins below return.
        TLock Guard(FLock);
        FStopping = true;
        for (const TSocketHandle Socket : FOpenSockets)
            SocketShutdownBoth(Socket);
    }
    FStopSignal.Set();
    // A blocking accept does not notice a closed listener everywhere; a last connection
    // wakes it.
    SocketClose(SocketConnectLoopbackBlocking(FPort));
    // The accept thread is joined before the listener closes; after that FConnections no longer
    // grows and can be walked without the lock.
    FAcceptThread.Join();
    SocketClose(FListener);
    for (const std::unique_ptr<TThread>& Connection : FConnections)
        Connection->Join();
}

// Status is the code with its phrase, placed after "HTTP/1.1 ".
void AnswerEmpty(TTestConnection& Connection, const std::string& Status) {
    Connection.Send("HTTP/1.1 " + Status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}
