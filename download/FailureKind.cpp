/*
 * Sorts a failed request into a kind of failure from three inputs: the client's error code, the
 * TLS failure and the HTTP status. `RequestFailureKind` looks at the error code first, and the
 * status decides only when there is no error code; TLS errors are split further by
 * `TlsFailureKind`.
 */
#include "download/FailureKind.h"

#include "http/HttpCli.h"

namespace {

TFailureKind TlsFailureKind(TTlsFailure Tls) {
    switch (Tls) {
    case TTlsFailure::NotTrusted:
    case TTlsFailure::NameMismatch:
        return TFailureKind::Certificate;
    case TTlsFailure::Expired:
        return TFailureKind::CertificateDate;
    default:
        return TFailureKind::SecureChannel;
    }
}

// Statuses not matched above fall to `Refused`: 403 gives `Refused`, while 503 gives `ServerBusy`.
TFailureKind StatusKind(int Status) {
    if (Status == 404 || Status == 410) return TFailureKind::NotFound;
    if (Status == 407) return TFailureKind::Proxy;
    // 408 and 429 count with 5xx as a busy server, not as a refusal.
    if (Status >= 500 || Status == 408 || Status == 429) return TFailureKind::ServerBusy;
    // A 2xx that fails is an answer that does not fit the request.
    if (Status >= 200 && Status < 300) return TFailureKind::BadAnswer;
    return TFailureKind::Refused;
}

} // namespace

TFailureKind RequestFailureKind(std::uint16_t ErrCode, TTlsFailure Tls, int Status) {
    switch (ErrCode) {
    case httperrNone:
        return StatusKind(Status);
    case httperrHostNotFound:
        return TFailureKind::HostNotFound;
    case httperrTls:
        return TlsFailureKind(Tls);
    case httperrProxy:
        return TFailureKind::Proxy;
    case httperrBadUrl:
        return TFailureKind::BadAddress;
    case httperrNoStatusLine:
    case httperrBadResponse:
        return TFailureKind::BadAnswer;
    case httperrTruncated:
        return TFailureKind::Interrupted;
    case httperrAborted: // a wait that ran out of time
        return TFailureKind::NoAnswer;
    // Every code not listed here counts as a connection failure.
    default: // an error of the socket
        return TFailureKind::CannotConnect;
    }
}
