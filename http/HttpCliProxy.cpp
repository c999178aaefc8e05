// THttpCli through an HTTP proxy: which proxy a hop takes, and the CONNECT tunnel that
// carries an https hop.

#include "http/HttpCli.h"
#include "platform/Text.h"

// Decides whether this hop goes through a proxy; false once the request ended on a proxy
// address that cannot be used.
bool THttpCli::ChooseProxy() {
    FViaProxy = false;
    const std::string Address = ProxyForUrl(Proxy, FLocation);
    if (Address.empty()) return true;
    if (!ParseHttpUrl("http://" + Address + "/", FProxyTarget)) {
        SetErrorText("not a usable proxy address: " + Address);
        FinishLater(httperrBadUrl, 404);
        return false;
    }
    FViaProxy = true;
    return true;
}

std::string THttpCli::PeerName() const {
    const THttpUrl& Peer = FViaProxy ? FProxyTarget : FTarget;
    return (FViaProxy ? "proxy " : "") + Peer.Host + ":" + IntToStr(Peer.Port);
}

std::string THttpCli::ProxyNote() const {
    if (!FViaProxy) return std::string();
    return " (through the proxy " + FProxyTarget.Host + ":" + IntToStr(FProxyTarget.Port) + ")";
}

std::string THttpCli::StatusText() const {
    const std::string Reason = ReasonPhrase();
    return "the server answered " + IntToStr(FStatusCode) + (Reason.empty() ? "" : " " + Reason) +
           ProxyNote();
}

void THttpCli::FailSocket(const std::string& Doing, int Error, int Status) {
    SetErrorText(Doing + " " + PeerName() + ": " + SocketErrorText(Error));
    Finish(Error > 0 && Error <= 0xFFFF ? static_cast<std::uint16_t>(Error) : httperrBadResponse,
           Status);
}

void THttpCli::StartTunnel() {
    FPhase = TPhase::Tunnelling;
    FTunnelParser.Reset(true); // an answer to CONNECT has no body
    FOutBuffer = ConnectText();
    FOutSent = 0;
    SendOut();
}

// A block of the proxy's answer to CONNECT; false once the request is over.
bool THttpCli::FeedTunnel(const char* Data, std::size_t Size) {
    // The origin says nothing before our TLS hello, so the answer's head is all there is.
    while (Size > 0) {
        const THttpParseStep Step = FTunnelParser.Next(Data, Size);
        Data += Step.Used;
        Size -= Step.Used;
        if (Step.Event == THttpParseEvent::Head) {
            if (!OnTunnelHead()) return false;
            const std::uint64_t Serial = FSerial;
            StartTls();
            return FSerial == Serial;
        }
        if (Step.Event == THttpParseEvent::Error) {
            FailProxy("the " + PeerName() + " sent an answer to CONNECT that cannot be read");
            return false;
        }
        if (Step.Event == THttpParseEvent::NeedMore) break;
    }
    return true;
}

// True when the proxy opened the tunnel; otherwise the request has ended with its reason.
bool THttpCli::OnTunnelHead() {
    const int Status = FTunnelParser.StatusCode();
    if (Status >= 200 && Status < 300) return true;
    const std::string Answer = IntToStr(Status) + " " + FTunnelParser.ReasonPhrase();
    if (Status == 407)
        FailProxy("the " + PeerName() + " asks for a user name and password (" + Answer + ")");
    else
        FailProxy("the " + PeerName() + " refused the tunnel to " + FTarget.Host + ":" +
                  IntToStr(FTarget.Port) + " (" + Answer + ")");
    return false;
}

void THttpCli::FailProxy(const std::string& Text) {
    SetErrorText(Text);
    Finish(httperrProxy, 404);
}
