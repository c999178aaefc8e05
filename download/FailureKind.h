#pragma once
// What kind of failure ended a download or its probe, for a caller that tells a person in
// its own words; FailureText keeps the detail, in English, for logs and messages.

#include <cstdint>

#include "platform/Tls.h"

enum class TFailureKind : std::uint8_t {
    None,            // nothing failed
    Other,           // only FailureText names it
    BadAddress,      // an address or pin that cannot be used, a redirect from https to http
    HostNotFound,    // the server's name is not known
    CannotConnect,   // no connection to the server (refused, unreachable, reset)
    NoAnswer,        // no answer in time
    Certificate,     // https: the certificate is not trusted, or is for another name
    CertificateDate, // https: a certificate has expired or is not yet valid
    SecureChannel,   // https: the secure connection failed otherwise
    Proxy,           // the proxy refused the request or asks for a password
    NotFound,        // 404, 410: the server has no such file
    Refused,         // 401, 403 and other refusals of the file
    ServerBusy,      // 5xx, 408, 429: the server cannot serve it now
    BadAnswer,       // an answer that cannot be used
    Interrupted,     // the transfer broke off and did not come back
    DiskFull,
    FileError,    // the file cannot be written, kept or moved where it goes
    HashMismatch, // every byte arrived, and they are not the pinned file's
    Stopped,      // the caller stopped it
};

// The kind of a failed request, from what its client reports: the ErrCode it ended with (0
// when an answer came), its TLS failure, and the status of its answer.
TFailureKind RequestFailureKind(std::uint16_t ErrCode, TTlsFailure Tls, int Status);
