// The https half of THttpCli: the TLS channel between the socket and the parser, on the
// same non-blocking socket and loop as plain http.

#include "http/HttpCli.h"

void THttpCli::StartTls() {
    FPhase = TPhase::Handshaking;
    FTls = NewTlsChannel();
    if (!FTls->Start(LookupHost(FTarget), FTarget.Port)) {
        FailTls(FTls->Failure());
        return;
    }
    FOutBuffer.clear();
    FOutSent = 0;
    TakeTlsOutput();
}

// Queues what the channel has for the peer behind what is still unsent, and sends; false
// once the request ended.
bool THttpCli::TakeTlsOutput() {
    FOutBuffer.erase(0, FOutSent);
    FOutSent = 0;
    FOutBuffer += FTls->Output();
    FTls->Output().clear();
    return SendOut();
}

// A block of the handshake from the socket; false once the request is over.
bool THttpCli::FeedHandshake(const char* Data, std::size_t Size) {
    // A server speaks only after the request, so a handshake yields no plaintext.
    FPlain.clear();
    const bool Ok = FTls->Receive(Data, Size, FPlain);
    // The channel's alert is not sent: the reason of the failure is ours to report, not a
    // send error that could follow.
    if (!Ok) {
        FailTls(FTls->Failure());
        return false;
    }
    if (!TakeTlsOutput()) return false;
    if (!FTls->Established()) return true;
    FUsedTlsVersion = FTls->Version();
    const std::uint64_t Serial = FSerial;
    OnTlsEstablished();
    return FSerial == Serial;
}

void THttpCli::OnTlsEstablished() {
    if (FAhead) {
        FPhase = TPhase::Ready;
        return;
    }
    FPhase = TPhase::Sending;
    const std::string Request = RequestText();
    if (!FTls->Send(Request.data(), Request.size())) {
        // On a connection opened ahead this runs inside GetASync, which ends no request.
        if (RetryOnFreshConnection()) return;
        FailTls(FTls->Failure());
        return;
    }
    FOutBuffer.erase(0, FOutSent);
    FOutSent = 0;
    FOutBuffer += FTls->Output();
    FTls->Output().clear();
    SendPending();
}

// Decrypts a block from the socket into the parser; false once the request is over or
// was handed elsewhere (see FeedParser).
bool THttpCli::FeedTls(const char* Data, std::size_t Size) {
    FPlain.clear();
    const bool Ok = FTls->Receive(Data, Size, FPlain);
    if (!FTls->Output().empty() && !TakeTlsOutput()) return false;
    if (!FPlain.empty() && !FeedParser(FPlain.data(), FPlain.size())) return false;
    if ((!Ok || FTls->Closed()) && RetryOnFreshConnection()) return false;
    if (!Ok) {
        FailTls(FTls->Failure(), FParser.StatusLineSeen() ? FParser.StatusCode() : 404);
        return false;
    }
    // close_notify ends the stream as a plain close does: the parser decides whether the
    // body was complete.
    if (FTls->Closed()) {
        EndWithParser();
        return false;
    }
    return true;
}

void THttpCli::FailTls(TTlsFailure Failure, int Status) {
    FTlsFailure = Failure;
    SetErrorText(std::string(TlsFailureText(Failure)) + " (" + FTarget.Host + ")");
    Finish(httperrTls, Status);
}
