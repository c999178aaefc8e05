#pragma once
// An event-driven HTTP/1.1 client on a non-blocking socket, served by the message loop:
// an asynchronous GET with an optional byte range, a synchronous HEAD that keeps the loop
// running while it waits, redirects followed on its own, and Abort. One request at a time,
// one connection per request ("Connection: Close"); a connection may be opened ahead of its
// request, by this client or by another that hands it over.
//
// Handlers run from the loop of the thread that created the client. A handler may issue
// the next request from OnRequestDone and may call Abort anywhere; it must not destroy
// the client (see the lifetime rule in platform/Application.h: ReleaseLater does it after
// the handler). A debug build asserts when it does.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/HttpParser.h"
#include "http/HttpUrl.h"
#include "http/Proxy.h"
#include "platform/Lifetime.h"
#include "platform/Socket.h"
#include "platform/Tls.h"

enum class THttpRequest { httpGET, httpHEAD };

// ErrCode values of OnRequestDone besides the socket errors of the platform, which pass
// unchanged (platform/Socket.h). On Windows a socket error is one of Winsock's WSAE numbers
// (10004 and up), clear of the small codes here; httperrHostNotFound is Winsock's own number
// for a lookup that failed. On Linux a socket error is an errno value, and these small
// numbers are errno values too: most are none that a socket call gives, and 13 (EACCES) was
// skipped because one does; but 9 and 14 are also EBADF and EFAULT (a bad handle or buffer,
// a fault of ours), and 12 is also ENOMEM, with which opening a socket can fail: such a
// failure then reads as the code of the same number.
constexpr std::uint16_t httperrNone = 0;
constexpr std::uint16_t httperrAborted = 3;
constexpr std::uint16_t httperrNoStatusLine = 9;
constexpr std::uint16_t httperrBadResponse = 10; // a head or chunk that cannot be read
constexpr std::uint16_t httperrBadUrl = 12;      // an address that cannot be requested
// The connection closed before the end that the length or the chunks announced; what came
// was delivered, but it is not the document.
constexpr std::uint16_t httperrTruncated = 14;
constexpr std::uint16_t httperrTls = 15; // TLS failed: see TlsFailure()
// The proxy refused to open a tunnel (an answer to CONNECT other than 2xx, such as 407).
constexpr std::uint16_t httperrProxy = 16;
constexpr std::uint16_t httperrHostNotFound = 11001; // the name lookup failed

class TTimer;
class THttpCli;
using TDocBeginEvent = std::function<void(THttpCli* Sender)>;
using TDocDataEvent = std::function<void(THttpCli* Sender, const void* Buffer, int Len)>;
using TRequestDoneEvent =
    std::function<void(THttpCli* Sender, THttpRequest RqType, std::uint16_t ErrCode)>;

class THttpCli {
public:
    THttpCli();
    virtual ~THttpCli();
    THttpCli(const THttpCli&) = delete;
    THttpCli& operator=(const THttpCli&) = delete;

    // Settings, read when a request starts.
    std::string URL;
    std::string Agent;
    std::string RequestVer = "1.1";
    std::string Accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    // Sent as "If-Range" with every request that carries a range, so that a server whose
    // file no longer matches this validator answers with the whole new file instead.
    std::string IfRange;
    bool FollowRelocation = true;
    // The HTTP proxy of each hop, chosen by its address: a plain http request goes to the
    // proxy with the absolute address on its request line, an https one through a tunnel
    // that CONNECT opens (TLS then runs with the origin through it). Empty: direct.
    TProxySettings Proxy;
    // Seconds without activity after which a HEAD gives up (404).
    unsigned Timeout = 30;
    // Seconds a HEAD may take in all, however the server trickles its answer (404 after
    // that).
    unsigned HeadDeadline = 30;

    // Results of the last request.
    int StatusCode() const { return FStatusCode; }
    // The words after the final answer's status code ("Not Found").
    const std::string& ReasonPhrase() const { return FParser.ReasonPhrase(); }
    // "the server answered 403 Forbidden", and the proxy's name when the answer came
    // through one (the proxy may have made it itself).
    std::string StatusText() const;
    // " (through the proxy HOST:PORT)" when the last hop went through a proxy; else empty.
    std::string ProxyNote() const;
    // The address requested, or after redirects the absolute address of the last target.
    const std::string& Location() const { return FLocation; }
    // The final response's Content-Length; -1 when missing or not a number.
    std::int64_t ContentLength() const { return FContentLength; }
    // The document name of Location (see DocNameOfUrl).
    std::string DocName() const { return DocNameOfUrl(FLocation); }
    // A header of the final response (ASCII case ignored, blanks around the value
    // removed); readable from OnDocBegin until the next request starts.
    bool ResponseHeader(const std::string& Name, std::string& Value) const {
        return FParser.Header(Name, Value);
    }
    // One line of English naming why the last request failed (refused, host not found, a
    // TLS reason, a cut-off body ...); empty when it did not fail. Set before
    // OnRequestDone runs.
    const std::string& ErrorText() const { return FErrorText; }
    // Why TLS failed when the last request ended with httperrTls; None otherwise.
    TTlsFailure TlsFailure() const { return FTlsFailure; }
    // The TLS version of the last request's connection (12, 13), kept after the connection
    // has closed; 0 for plain http.
    int UsedTlsVersion() const { return FUsedTlsVersion; }
    // The TLS version of the connection in use (see TTlsChannel::Version); 0 on plain http
    // and before the handshake.
    int TlsVersion() const { return FTls && FTls->Established() ? FTls->Version() : 0; }
    // Whether a request is in progress (from GetASync until just before OnRequestDone); a
    // connection opened ahead is none.
    bool Busy() const { return FPhase != TPhase::Idle && !FAhead; }

    TDocBeginEvent OnDocBegin;
    TDocDataEvent OnDocData;
    TRequestDoneEvent OnRequestDone;

    // Starts a GET and returns at once; false (and nothing happens) while a request is in
    // progress. The outcome always arrives later through OnRequestDone. With a RangeBegin
    // (0 or more) it asks for the bytes from there to RangeEnd, or to the end of the
    // document when RangeEnd is -1; the range holds for every hop of the request.
    bool GetASync(std::int64_t RangeBegin = -1, std::int64_t RangeEnd = -1);
    // Starts a HEAD and returns at once; false (and nothing happens) while a request is in
    // progress. The outcome arrives later through OnRequestDone. It ends with status 404 when
    // nothing happened on the connection for Timeout seconds, when it has not ended after
    // HeadDeadline seconds, when it is aborted or when the application was asked to terminate.
    bool HeadASync();
    // HeadASync, and a wait that dispatches the loop until it has ended.
    void Head();
    // Opens a connection to the server of URL (through the proxy, its tunnel and TLS, as a
    // request would) and keeps it without asking anything, so that a request soon after
    // finds it open: a far server's handshakes are then paid while another answer still
    // arrives. Nothing is reported: a connection that cannot be had, or that the server
    // closes while it waits, is simply not there, and the request opens its own. False
    // while a request is in progress or a connection is opened already.
    bool OpenAhead();
    // The connection opened ahead is ready for a request.
    bool OpenedAhead() const { return FPhase == TPhase::Ready; }
    // The connection opened ahead is still being opened.
    bool OpeningAhead() const { return FAhead && FPhase != TPhase::Ready; }
    // Takes over From's connection opened ahead for this client's next request (GetASync or
    // HeadASync): true when it was ready and leads where this client's URL and proxy would,
    // and this client has no request and no connection; From is then left without it.
    bool TakeOpenedConnection(THttpCli& From);
    // In progress: the request ends, and OnRequestDone follows from the loop with ErrCode
    // 3 and status 404. Idle: nothing happens.
    void Abort();

private:
    enum class TPhase {
        Idle,
        Resolving,
        Connecting,
        Tunnelling,
        Handshaking,
        Sending,
        Receiving,
        Ending,
        Ready // a connection opened ahead waits for its request
    };

    // Ahead: the connection is opened, and nothing asked (OpenAhead).
    bool Start(THttpRequest RqType, std::int64_t RangeBegin, std::int64_t RangeEnd,
               bool Ahead = false);
    // The connection is up: the request goes out, or with FAhead the connection waits.
    void ConnectionReady();
    // The request goes out on the connection opened ahead.
    void UseOpened();
    // A connection opened ahead that was lost while it waited shows it only once a request
    // is on it: a request that got nothing back on one goes again on a connection of its
    // own. True when it did.
    bool RetryOnFreshConnection();
    // A block or the end of the stream while a connection opened ahead waits; false once
    // it was given up.
    bool FeedWhileReady(const char* Data, std::size_t Size);
    void StartHop();
    static void PostResolved(THttpCli* Self, TLifeWatch Life, std::uint64_t Serial,
                             std::vector<TSocketAddress> Addresses);
    void OnResolved(std::vector<TSocketAddress> Addresses);
    void ConnectNext();
    void OnSocket(unsigned Events, int Error);
    void SendPending();
    bool SendOut();
    // The one receive loop of a connection, and where it hands each block and the end of
    // the stream: to the stage the connection is in.
    void Receive();
    bool FeedStage(const char* Data, std::size_t Size);
    void EndOfStream(int Error);
    bool ChooseProxy();
    void StartTunnel();
    bool FeedTunnel(const char* Data, std::size_t Size);
    bool OnTunnelHead();
    void FailProxy(const std::string& Text);
    // The host and port the socket talks to: the proxy's when there is one, for messages.
    std::string PeerName() const;
    // Ends the request on a socket error, naming it and the peer.
    void FailSocket(const std::string& Doing, int Error, int Status);
    void StartTls();
    bool FeedHandshake(const char* Data, std::size_t Size);
    bool TakeTlsOutput();
    void OnTlsEstablished();
    bool FeedTls(const char* Data, std::size_t Size);
    // Ends the request with httperrTls; Status 404 unless an answer had begun.
    void FailTls(TTlsFailure Failure, int Status = 404);
    bool CheckScheme();
    bool FeedParser(const char* Data, std::size_t Size);
    bool OnHead();
    std::string RequestText() const;
    std::string ConnectText() const;
    void BuildRequest();
    void CloseSocket();
    void Finish(std::uint16_t ErrCode, int Status);
    void FinishLater(std::uint16_t ErrCode, int Status);
    void EndWithParser();
    std::string HeadWaitOver(std::int64_t StartedMs) const;
    // Ends a HEAD whose time is up (HeadWaitOver).
    void GuardHead();
    // Records why the request failed; the first reason of a request wins. Through a proxy,
    // a reason that does not name it gets ProxyNote.
    void SetErrorText(const std::string& Text);

    THttpRequest FRqType = THttpRequest::httpGET;
    TPhase FPhase = TPhase::Idle;
    // The connection in hand (opening or Ready) was opened ahead: no request is on it, and
    // its failures are nobody's to hear of.
    bool FAhead = false;
    // The current request went out on a connection opened ahead (see RetryOnFreshConnection).
    bool FOnOpened = false;
    THttpUrl FTarget;
    bool FViaProxy = false; // this hop goes through FProxyTarget
    THttpUrl FProxyTarget;
    THttpResponseParser FTunnelParser; // the proxy's answer to CONNECT
    // Once a redirect chain reached https, it never continues on plain http.
    bool FReachedHttps = false;
    std::unique_ptr<TTlsChannel> FTls; // only for https
    TTlsFailure FTlsFailure = TTlsFailure::None;
    int FUsedTlsVersion = 0;
    std::string FPlain; // decrypted bytes on their way to the parser
    int FStatusCode = 0;
    bool FHeadDelivered = false; // OnDocBegin has had the head of the current request
    std::string FErrorText;
    std::string FLocation;
    std::int64_t FContentLength = -1;
    int FRedirects = 0;
    // The range of the whole request, redirects included: its first byte (-1: no range) and
    // its last (-1: to the end of the document).
    std::int64_t FRangeBegin = -1, FRangeEnd = -1;
    std::vector<TSocketAddress> FAddresses;
    std::size_t FNextAddress = 0;
    int FLastError = 0;
    TSocketHandle FSocket = InvalidSocketHandle;
    std::unique_ptr<TSocketNotifier> FNotifier;
    std::string FOutBuffer;
    std::size_t FOutSent = 0;
    THttpResponseParser FParser;
    std::vector<char> FInBuffer;
    // Changes with every request and every hop, so that a late lookup result or a posted
    // end finds out that it belongs to something that is over.
    std::uint64_t FSerial = 0;
    std::uint64_t FDoneCount = 0; // requests ended, for Head's wait
    // Time of the last activity on the connection, for a HEAD's time-out.
    std::int64_t FLastActivityMs = 0;
    // While a HEAD is out: when it began, and the timer that ends it once its time is up.
    std::int64_t FHeadStartedMs = 0;
    std::unique_ptr<TTimer> FHeadGuard;
    // Handlers of this client running now; a client must not be destroyed by one of them.
    int FHandlerDepth = 0;
    // Tells posted work and lookup workers whether this client still exists.
    TLifeToken FLife;
};
