/*
 * Maps each TLS failure kind to the one English line callers put into their messages. The switch
 * has a case for every enumerator; a value cast from outside the enumeration falls through to the
 * generic line at the end.
 */
#include "platform/Tls.h"

const char* TlsFailureText(TTlsFailure Failure) {
    switch (Failure) {
    case TTlsFailure::None:
        return "no TLS failure";
    case TTlsFailure::NotTrusted:
        return "the server's certificate is not trusted";
    case TTlsFailure::NameMismatch:
        return "the server's certificate is for another name";
    case TTlsFailure::Expired:
        return "the server's certificate has expired or is not yet valid";
    case TTlsFailure::HandshakeFailed:
        return "the TLS handshake failed";
    case TTlsFailure::NotSupported:
        return "this system supports neither TLS 1.2 nor TLS 1.3";
    case TTlsFailure::BadRecord:
        return "the TLS connection broke (a damaged or unexpected record)";
    }
    return "unknown TLS failure";
}
