#include "http/HttpCli.h"

#include <cassert>
#include <chrono>

#include "platform/Application.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace {

// Big receive blocks: one block is one copy into the file and one notification, so the
// download's speed depends on how much each read takes.
constexpr std::size_t ReceiveBlockSize = 128 * 1024;
// Reads per readiness report; the loop gets its turn in between, so one fast connection
// cannot starve the window or the other connections.
constexpr int ReadsPerReport = 16;
constexpr int RedirectLimit = 5;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IsRedirect(int Status) {
    return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}

// Header values are the program's own texts, but a control character in one would end the
// header early; it travels as a blank instead.
std::string HeaderValue(const std::string& Text) {
    std::string Out = Text;
    for (char& C : Out)
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) C = ' ';
    return Out;
}

// One header line, its value made safe as above: one out-of-line shape for every header,
// instead of a chain of string concatenations at each.
void AddHeader(std::string& Request, const char* Name, const std::string& Value) {
    Request += Name;
    Request += ": ";
    Request += HeaderValue(Value);
    Request += "\r\n";
}

// What a failure code says when nothing more precise was recorded.
std::string DefaultErrorText(std::uint16_t ErrCode) {
    switch (ErrCode) {
    case httperrAborted:
        return "the request was aborted";
    case httperrNoStatusLine:
        return "the server sent no HTTP answer";
    case httperrBadResponse:
        return "the server's answer cannot be read";
    case httperrBadUrl:
        return "not a valid http(s) address";
    case httperrTruncated:
        return "the body was cut off";
    case httperrHostNotFound:
        return "host not found";
    default:
        return "connection failed (error " + IntToStr(ErrCode) + ")";
    }
}

std::string ParseFailureText(THttpParseFailure Failure) {
    switch (Failure) {
    case THttpParseFailure::HeadTooLarge:
        return "the server's answer head is larger than " +
               IntToStr(THttpResponseParser::HeadLimit / 1024) + " KiB";
    case THttpParseFailure::BadHead:
        return "the server's answer head was cut off";
    case THttpParseFailure::BadChunk:
        return "the server's chunked body cannot be read";
    case THttpParseFailure::BareCR:
        return "the server's answer head has a CR that ends no line";
    case THttpParseFailure::ConflictingLength:
        return "the server's answer gives two different Content-Length values";
    case THttpParseFailure::TooManyInterim:
        return "the server sent more than " + IntToStr(THttpResponseParser::InterimLimit) +
               " interim answers without a final one";
    default:
        return "the server's answer cannot be read";
    }
}

std::string TruncatedText(const THttpResponseParser& Parser) {
    const std::string Got = IntToStr(Parser.BodyBytes());
    // Only a length or chunks announce an end; a body read to the close is never short.
    if (Parser.ContentLength() >= 0)
        return "the body was cut off after " + Got + " of " + IntToStr(Parser.ContentLength()) +
               " bytes";
    return "the body was cut off before its last chunk, after " + Got + " bytes";
}

// Counts a running handler of the client for as long as it runs.
class THandlerCall {
public:
    explicit THandlerCall(int& Depth) : FDepth(Depth) { ++FDepth; }
    ~THandlerCall() { --FDepth; }
    THandlerCall(const THandlerCall&) = delete;
    THandlerCall& operator=(const THandlerCall&) = delete;

private:
    int& FDepth;
};

} // namespace

THttpCli::THttpCli() {
    // The loop must exist on this thread before a lookup worker posts to it.
    Application();
}

THttpCli::~THttpCli() {
    // The code that called the handler still runs on this client once the handler returns.
    assert(FHandlerDepth == 0 && "a THttpCli destroyed from inside its own handler");
    CloseSocket();
}

bool THttpCli::GetASync(std::int64_t RangeBegin, std::int64_t RangeEnd) {
    return Start(THttpRequest::httpGET, RangeBegin, RangeEnd);
}

bool THttpCli::Start(THttpRequest RqType, std::int64_t RangeBegin, std::int64_t RangeEnd,
                     bool Ahead) {
    if (Busy()) return false;
    const bool Opened = FPhase == TPhase::Ready && !Ahead;
    // A connection still being opened ahead is given up: the request opens its own.
    if (!Opened) CloseSocket();
    FRqType = RqType;
    FStatusCode = 0;
    FHeadDelivered = false;
    FErrorText.clear();
    FContentLength = -1;
    FLocation = URL;
    FRedirects = 0;
    // An opened connection leads where the first hop of this request does.
    if (!Opened) {
        FReachedHttps = false;
        FViaProxy = false;
    }
    FOnOpened = false;
    FTlsFailure = TTlsFailure::None;
    FUsedTlsVersion = 0;
    FRangeBegin = RangeBegin;
    FRangeEnd = RangeBegin < 0 ? -1 : RangeEnd;
    FLastActivityMs = NowMs();
    if (Opened) {
        UseOpened();
        return true;
    }
    FAhead = Ahead;
    StartHop();
    return true;
}

bool THttpCli::OpenAhead() {
    return FPhase == TPhase::Idle && Start(THttpRequest::httpGET, -1, -1, true);
}

bool THttpCli::TakeOpenedConnection(THttpCli& From) {
    if (&From == this || FPhase != TPhase::Idle || !From.OpenedAhead() || From.URL != URL ||
        ProxyForUrl(From.Proxy, URL) != ProxyForUrl(Proxy, URL))
        return false;
    From.FNotifier.reset();
    FSocket = From.FSocket;
    From.FSocket = InvalidSocketHandle;
    FTls = std::move(From.FTls);
    // Handshake bytes the socket has not taken yet go with it.
    FOutBuffer = std::move(From.FOutBuffer);
    FOutSent = From.FOutSent;
    FTarget = From.FTarget;
    FViaProxy = From.FViaProxy;
    FProxyTarget = From.FProxyTarget;
    FReachedHttps = From.FReachedHttps;
    From.Finish(httperrNone, 0); // without its connection it is idle, and nothing is told
    FNotifier = std::make_unique<TSocketNotifier>(
        FSocket, [this](unsigned Events, int Err) { OnSocket(Events, Err); });
    FNotifier->SetWantWrite(FOutSent < FOutBuffer.size());
    ++FSerial;
    FAhead = true;
    FPhase = TPhase::Ready;
    return true;
}

void THttpCli::UseOpened() {
    ++FSerial;
    FAhead = false;
    FOnOpened = true;
    FLastError = 0;
    FParser.Reset(FRqType == THttpRequest::httpHEAD);
    if (FTls) {
        FUsedTlsVersion = FTls->Version();
        OnTlsEstablished();
        return;
    }
    FPhase = TPhase::Sending;
    BuildRequest();
    SendPending();
}

bool THttpCli::RetryOnFreshConnection() {
    if (!FOnOpened || FHeadDelivered || FParser.StatusLineSeen()) return false;
    FOnOpened = false;
    CloseSocket();
    StartHop();
    return true;
}

void THttpCli::ConnectionReady() {
    if (FAhead) {
        FPhase = TPhase::Ready;
        FNotifier->SetWantWrite(false);
        return;
    }
    FPhase = TPhase::Sending;
    BuildRequest();
    SendPending();
}

// A TLS server may send session tickets after its handshake; anything else, an end or a
// failure, means that the connection is of no use any more.
bool THttpCli::FeedWhileReady(const char* Data, std::size_t Size) {
    if (FTls) {
        FPlain.clear();
        if (FTls->Receive(Data, Size, FPlain) && FPlain.empty() && !FTls->Closed())
            return FTls->Output().empty() || TakeTlsOutput();
    }
    Finish(httperrNone, 0);
    return false;
}

// One request of the chain: the first, or one that follows a redirect to FLocation.
void THttpCli::StartHop() {
    ++FSerial;
    FPhase = TPhase::Resolving;
    FLastError = 0;
    FParser.Reset(FRqType == THttpRequest::httpHEAD);
    if (!ParseHttpUrl(FLocation, FTarget)) {
        SetErrorText("not a valid http(s) address: " + FLocation);
        FinishLater(httperrBadUrl, 404);
        return;
    }
    if (!CheckScheme() || !ChooseProxy()) return;
    const TLifeWatch Life = FLife.Watch();
    const std::uint64_t Serial = FSerial;
    const THttpUrl& Peer = FViaProxy ? FProxyTarget : FTarget;
    const std::string Host = LookupHost(Peer);
    const std::uint16_t Port = Peer.Port;
    // An address literal needs no resolver; its result still comes through the loop, so
    // that nothing of the request ends inside the call that started it.
    if (IsAddressLiteral(Peer)) {
        PostResolved(this, Life, Serial, ResolveHost(Host, Port));
        return;
    }
    // A name lookup blocks for as long as the resolver likes, so it runs beside the loop
    // and hands its result back through it; by then the client may be gone or busy
    // elsewhere.
    // The worker only carries the client's address; it is used on the loop's thread, once
    // the watch says the client is still there.
    const bool Started = StartDetachedThread([Self = this, Life, Serial, Host, Port] {
        PostResolved(Self, Life, Serial, ResolveHost(Host, Port));
    });
    // No thread to be had: the request fails like a lookup that found nothing.
    if (!Started) FinishLater(httperrHostNotFound, 404);
}

void THttpCli::PostResolved(THttpCli* Self, TLifeWatch Life, std::uint64_t Serial,
                            std::vector<TSocketAddress> Addresses) {
    Application().Post([Self, Life, Serial, Addresses]() {
        if (Life.Alive() && Self->FSerial == Serial) Self->OnResolved(Addresses);
    });
}

void THttpCli::OnResolved(std::vector<TSocketAddress> Addresses) {
    FLastActivityMs = NowMs();
    if (Addresses.empty()) {
        SetErrorText((FViaProxy ? "proxy host not found: " + FProxyTarget.Host
                                : "host not found: " + FTarget.Host));
        Finish(httperrHostNotFound, 404);
        return;
    }
    FAddresses = std::move(Addresses);
    FNextAddress = 0;
    ConnectNext();
}

// Only http and https can be requested, and a chain that reached https stays there: a
// redirect to plain http would hand the download to anyone on the way.
bool THttpCli::CheckScheme() {
    if (FTarget.Scheme != "http" && FTarget.Scheme != "https") {
        SetErrorText("not an http(s) address");
        FinishLater(httperrBadUrl, 404);
        return false;
    }
    if (FTarget.Scheme == "http" && FReachedHttps) {
        SetErrorText("refused to follow a redirect from https to plain http (" + FLocation + ")");
        FinishLater(httperrBadUrl, 404);
        return false;
    }
    if (FTarget.Scheme == "https") FReachedHttps = true;
    return true;
}

// Tries the looked-up addresses in turn; 404 when none of them takes the connection.
void THttpCli::ConnectNext() {
    while (FNextAddress < FAddresses.size()) {
        const TSocketAddress& Address = FAddresses[FNextAddress++];
        int Error = 0;
        FSocket = SocketOpen(Address, Error);
        if (FSocket == InvalidSocketHandle) {
            FLastError = Error;
            continue;
        }
        FNotifier = std::make_unique<TSocketNotifier>(
            FSocket, [this](unsigned Events, int Err) { OnSocket(Events, Err); });
        FPhase = TPhase::Connecting;
        if (SocketStartConnect(FSocket, Address, Error)) return;
        FLastError = Error;
        CloseSocket();
    }
    if (FLastError) {
        FailSocket("cannot connect to", FLastError, 404);
        return;
    }
    Finish(httperrHostNotFound, 404);
}

void THttpCli::OnSocket(unsigned Events, int Error) {
    FLastActivityMs = NowMs();
    if (FPhase == TPhase::Connecting) {
        if (!Error) Error = SocketPendingError(FSocket);
        if (Error) {
            FLastError = Error;
            CloseSocket();
            ConnectNext();
            return;
        }
        FLastError = 0;
        if (FViaProxy && FTarget.Scheme == "https") {
            StartTunnel();
            return;
        }
        if (FTarget.Scheme == "https") {
            StartTls();
            return;
        }
        ConnectionReady();
        return;
    }
    // The loop may have taken the socket's error (a reset) while reporting it; the read
    // that follows then sees only an end, which must not pass for an orderly close.
    if (Error) FLastError = Error;
    const std::uint64_t Serial = FSerial;
    // Only the request's own phase moves on once its bytes are out; in the others what
    // waits is the CONNECT, handshake records, or what the TLS channel still has to say
    // while the answer arrives.
    if (Events & seWrite) {
        if (FPhase == TPhase::Sending)
            SendPending();
        else
            SendOut();
    }
    if ((Events & seRead) && FSerial == Serial) Receive();
}

std::string THttpCli::RequestText() const {
    const char* Method = FRqType == THttpRequest::httpHEAD ? "HEAD" : "GET";
    // A proxy is told the whole address; a tunnel carries the request as if direct.
    const std::string Origin =
        FViaProxy && FTarget.Scheme == "http" ? "http://" + HostHeader(FTarget) : std::string();
    std::string R = std::string(Method) + " " + Origin + EncodeRequestPath(FTarget.Path) +
                    " HTTP/" + HeaderValue(RequestVer) + "\r\n";
    if (!Accept.empty()) AddHeader(R, "Accept", Accept);
    // One connection per request: the server closes it once the answer is out.
    AddHeader(R, "Connection", "Close");
    if (!Agent.empty()) AddHeader(R, "User-Agent", Agent);
    R += "Host: " + HostHeader(FTarget) + "\r\n";
    // The range stays for the hops after a redirect: the part still wants the same bytes.
    if (FRangeBegin >= 0) {
        AddHeader(R, "Range",
                  "bytes=" + IntToStr(FRangeBegin) + "-" +
                      (FRangeEnd >= 0 ? IntToStr(FRangeEnd) : std::string()));
        if (!IfRange.empty()) AddHeader(R, "If-Range", IfRange);
    }
    R += "\r\n";
    return R;
}

// The request that asks a proxy for a tunnel to the origin.
std::string THttpCli::ConnectText() const {
    const std::string Authority = FTarget.Host + ":" + IntToStr(FTarget.Port);
    std::string R = "CONNECT " + Authority + " HTTP/1.1\r\nHost: " + Authority + "\r\n";
    if (!Agent.empty()) AddHeader(R, "User-Agent", Agent);
    return R + "\r\n";
}

void THttpCli::BuildRequest() {
    FOutBuffer = RequestText();
    FOutSent = 0;
}

// Sends what waits in FOutBuffer as far as the socket takes it, and asks to hear when it
// takes more; false once the request ended on a send error.
bool THttpCli::SendOut() {
    while (FOutSent < FOutBuffer.size()) {
        int Error = 0;
        const long Sent =
            SocketSend(FSocket, FOutBuffer.data() + FOutSent, FOutBuffer.size() - FOutSent, Error);
        if (Sent < 0) {
            if (SocketWouldBlock(Error)) {
                FNotifier->SetWantWrite(true);
                return true;
            }
            if (!RetryOnFreshConnection()) FailSocket("cannot send to", Error, 404);
            return false;
        }
        FOutSent += static_cast<std::size_t>(Sent);
    }
    FNotifier->SetWantWrite(false);
    return true;
}

void THttpCli::SendPending() {
    if (!SendOut() || FOutSent < FOutBuffer.size()) return;
    FPhase = TPhase::Receiving;
}

// Every phase of a connection reads here. A stage that hands over to the next (the tunnel
// to TLS, the handshake to the request) leaves the loop reading for that one; the loop ends
// when the socket has nothing more, when the request is over or went elsewhere (a redirect,
// an abort, the next request from a handler), or after ReadsPerReport blocks.
void THttpCli::Receive() {
    if (FInBuffer.empty()) FInBuffer.resize(ReceiveBlockSize);
    const std::uint64_t Serial = FSerial;
    for (int Round = 0; Round < ReadsPerReport && FSerial == Serial; ++Round) {
        int Error = 0;
        const long Got = SocketRecv(FSocket, FInBuffer.data(), FInBuffer.size(), Error);
        if (Got < 0 && SocketWouldBlock(Error)) return;
        if (Got <= 0) {
            EndOfStream(Got < 0 ? Error : FLastError);
            return;
        }
        if (!FeedStage(FInBuffer.data(), static_cast<std::size_t>(Got))) return;
    }
}

// False once the request is over or went elsewhere.
bool THttpCli::FeedStage(const char* Data, std::size_t Size) {
    if (FPhase == TPhase::Ready) return FeedWhileReady(Data, Size);
    if (FPhase == TPhase::Tunnelling) return FeedTunnel(Data, Size);
    if (FPhase == TPhase::Handshaking) return FeedHandshake(Data, Size);
    return FTls ? FeedTls(Data, Size) : FeedParser(Data, Size);
}

// The stream ended: Error 0 when the peer closed it in order, else how it broke. Whatever
// the stage, the request ends here, each stage by its own rule.
void THttpCli::EndOfStream(int Error) {
    if (FPhase == TPhase::Ready) {
        Finish(httperrNone, 0); // the server closed a connection opened ahead
        return;
    }
    if (RetryOnFreshConnection()) return;
    if (FPhase == TPhase::Tunnelling) {
        if (Error)
            FailSocket("cannot receive from", Error, 404);
        else
            FailProxy("the " + PeerName() + " closed the connection instead of opening a tunnel");
        return;
    }
    // A peer that closes or resets before the handshake is done is no TLS server, or one
    // that refused us.
    if (FPhase == TPhase::Handshaking) {
        FailTls(TTlsFailure::HandshakeFailed);
        return;
    }
    if (Error) {
        FailSocket("cannot receive from", Error,
                   FParser.StatusLineSeen() ? FParser.StatusCode() : 404);
        return;
    }
    EndWithParser();
}

// Hands the parser's events on; false once the request is over or was aborted or
// redirected by the caller or by a handler, after which nothing here may be touched.
bool THttpCli::FeedParser(const char* Data, std::size_t Size) {
    const std::uint64_t Serial = FSerial;
    auto Current = [&] { return FSerial == Serial && FPhase == TPhase::Receiving; };
    for (;;) {
        const THttpParseStep Step = FParser.Next(Data, Size);
        Data += Step.Used;
        Size -= Step.Used;
        switch (Step.Event) {
        case THttpParseEvent::NeedMore:
            return true;
        case THttpParseEvent::Head:
            if (!OnHead() || !Current()) return false;
            break;
        case THttpParseEvent::Body:
            if (OnDocData) {
                auto Handler = OnDocData;
                {
                    const THandlerCall Call(FHandlerDepth);
                    Handler(this, Step.Data, static_cast<int>(Step.Size));
                }
                if (!Current()) return false;
            }
            break;
        case THttpParseEvent::Done:
            Finish(httperrNone, FStatusCode);
            return false;
        case THttpParseEvent::Error:
            EndWithParser();
            return false;
        }
    }
}

// False when the head started a redirect instead of a document.
bool THttpCli::OnHead() {
    const int Status = FParser.StatusCode();
    std::string Target;
    if (FollowRelocation && IsRedirect(Status) && FParser.Header("Location", Target) &&
        !TrimBlanks(Target).empty() && FRedirects < RedirectLimit) {
        ++FRedirects;
        FLocation = ResolveUrl(FLocation, Target);
        CloseSocket();
        StartHop();
        return false;
    }
    if (FViaProxy && Status == 407)
        SetErrorText("the " + PeerName() + " asks for a user name and password (407 " +
                     FParser.ReasonPhrase() + ")");
    FStatusCode = Status;
    FHeadDelivered = true;
    FContentLength = FParser.ContentLength();
    if (OnDocBegin) {
        auto Handler = OnDocBegin;
        const THandlerCall Call(FHandlerDepth);
        Handler(this);
    }
    return true;
}

// The end of the stream, or a parse error: what the parser makes of it ends the request.
// A body shorter than it announced is a failure, never a document: the caller would take
// the part that came for the whole.
void THttpCli::EndWithParser() {
    const THttpParseStep Step = FParser.Finish();
    if (Step.Event == THttpParseEvent::Done) {
        if (FParser.Truncated()) SetErrorText(TruncatedText(FParser));
        Finish(FParser.Truncated() ? httperrTruncated : httperrNone, FStatusCode);
        return;
    }
    if (FParser.Failure() == THttpParseFailure::NoStatusLine) {
        Finish(httperrNoStatusLine, 0);
        return;
    }
    SetErrorText(ParseFailureText(FParser.Failure()));
    Finish(httperrBadResponse, FHeadDelivered ? FStatusCode : 404);
}

void THttpCli::CloseSocket() {
    FTls.reset();
    FNotifier.reset();
    SocketClose(FSocket);
    FSocket = InvalidSocketHandle;
}

// Through a proxy, a reason that does not name it says that the request went through it:
// the proxy may be the one that failed.
void THttpCli::SetErrorText(const std::string& Text) {
    if (!FErrorText.empty()) return;
    FErrorText = Text;
    if (Text.find("proxy") == std::string::npos) FErrorText += ProxyNote();
}

void THttpCli::Finish(std::uint16_t ErrCode, int Status) {
    CloseSocket();
    // Nothing was asked on a connection opened ahead: nobody is told of its end.
    if (FAhead) {
        FAhead = false;
        ++FSerial;
        FPhase = TPhase::Idle;
        FAddresses.clear();
        return;
    }
    if (ErrCode != httperrNone) {
        SetErrorText(DefaultErrorText(ErrCode));
        // A status line alone is no answer: a request that failed before its head was
        // whole (a broken or oversized head, a reset) must never read as a 200.
        if (!FHeadDelivered && Status != 0) Status = 404;
    }
    ++FSerial;
    ++FDoneCount;
    FStatusCode = Status;
    FPhase = TPhase::Idle;
    FAddresses.clear();
    if (OnRequestDone) {
        auto Handler = OnRequestDone;
        const THandlerCall Call(FHandlerDepth);
        Handler(this, FRqType, ErrCode);
    }
}

void THttpCli::FinishLater(std::uint16_t ErrCode, int Status) {
    CloseSocket();
    FPhase = TPhase::Ending;
    const std::uint64_t Serial = ++FSerial;
    Application().Post([this, Life = FLife.Watch(), Serial, ErrCode, Status] {
        if (Life.Alive() && FSerial == Serial) Finish(ErrCode, Status);
    });
}

void THttpCli::Abort() {
    if (Busy() && FPhase != TPhase::Ending) FinishLater(httperrAborted, 404);
}

// Why Head's wait must end now; empty while it may go on. The idle time-out alone would let
// a server that sends a byte now and then keep the caller waiting for ever.
std::string THttpCli::HeadWaitOver(std::int64_t StartedMs) const {
    const std::int64_t Now = NowMs();
    if (Now - StartedMs >= static_cast<std::int64_t>(HeadDeadline) * 1000) {
        if (FPhase == TPhase::Connecting)
            return "cannot connect to " + PeerName() + ": no answer in " + IntToStr(HeadDeadline) +
                   " s";
        return "no answer from " + (FViaProxy ? PeerName() : FTarget.Host) + " in " +
               IntToStr(HeadDeadline) + " s";
    }
    if (Now - FLastActivityMs >= static_cast<std::int64_t>(Timeout) * 1000)
        return "nothing from " + FTarget.Host + " for " + IntToStr(Timeout) + " s";
    if (Application().Terminated()) return "the program is ending";
    return std::string();
}

bool THttpCli::HeadASync() {
    if (!Start(THttpRequest::httpHEAD, -1, -1)) return false;
    FHeadStartedMs = NowMs();
    // The guard looks four times a second, so that the time-outs and a termination are seen
    // even when nothing else happens on the connection.
    if (!FHeadGuard) {
        FHeadGuard = std::make_unique<TTimer>();
        FHeadGuard->SetInterval(250);
        FHeadGuard->SetOnTimer([this](TTimer*) { GuardHead(); });
    }
    FHeadGuard->SetEnabled(true);
    return true;
}

void THttpCli::GuardHead() {
    if (FRqType != THttpRequest::httpHEAD || FPhase == TPhase::Idle || FPhase == TPhase::Ending) {
        FHeadGuard->SetEnabled(false);
        return;
    }
    const std::string Over = HeadWaitOver(FHeadStartedMs);
    if (Over.empty()) return;
    FHeadGuard->SetEnabled(false);
    SetErrorText(Over);
    FinishLater(httperrAborted, 404);
}

void THttpCli::Head() {
    const std::uint64_t DoneBefore = FDoneCount;
    if (!HeadASync()) return;
    while (FDoneCount == DoneBefore)
        Application().HandleMessage();
}
