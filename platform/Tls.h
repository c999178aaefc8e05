#pragma once
// TLS as one push stage between the socket and the HTTP parser: ciphertext read from the
// socket goes in and plaintext comes out; plaintext to send goes in and ciphertext for the
// socket comes out. The channel does no I/O of its own, so it runs on the client's
// non-blocking socket inside the message loop, and a test can drive it without one.
//
// The peer is always verified: the chain against the system's trust store (plus the file
// given to TlsTrustExtraCertificates, if any) and the host name against the certificate's
// DNS and IP-address names. There is no way to turn that off.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum class TTlsFailure {
    None,
    NotTrusted,      // the chain ends in no trusted root (self-signed, unknown CA)
    NameMismatch,    // the certificate does not name the host that was asked for
    Expired,         // a certificate of the chain is outside its validity period
    HandshakeFailed, // the peer broke off or spoke something else
    NotSupported,    // this system offers neither TLS 1.2 nor TLS 1.3
    BadRecord,       // the connection broke after the handshake (bad MAC, bad record)
};

// One line of English for a failure, for messages of callers.
const char* TlsFailureText(TTlsFailure Failure);

// Certificates (PEM) trusted in addition to the system's store, for every channel made
// afterwards: private servers and tests. An empty path trusts the system's store alone.
// False when the file cannot be read or holds no certificate.
bool TlsTrustExtraCertificates(const std::string& PemFile);

// Full handshakes and resumed ones since the program started (benchmarks and tests).
struct TTlsCounters {
    std::uint64_t FullHandshakes = 0;
    std::uint64_t ResumedHandshakes = 0;
};
TTlsCounters TlsCounters();

class TTlsChannel {
public:
    virtual ~TTlsChannel() = default;

    // Begins the handshake with Host:Port (SNI and the name that must match; Host may be
    // an IP address literal). Session tickets or IDs of an earlier connection to the same
    // host and port are offered again. False, with Failure() set, when TLS cannot be had
    // at all. The first handshake bytes are in Output() afterwards.
    virtual bool Start(const std::string& Host, std::uint16_t Port) = 0;
    // Ciphertext read from the socket. Decrypted application data is appended to Plain.
    // False once the channel failed (Failure() tells why); handshake replies may wait in
    // Output() either way.
    virtual bool Receive(const char* Data, std::size_t Size, std::string& Plain) = 0;
    // Plaintext to send, only once Established(); its ciphertext is appended to Output().
    virtual bool Send(const char* Data, std::size_t Size) = 0;

    // Ciphertext waiting for the socket (handshake records, encrypted requests, alerts);
    // the caller sends it and erases what was sent.
    std::string& Output() { return FOutput; }
    bool Established() const { return FEstablished; }
    // The peer ended the session with close_notify: a clean end of the stream.
    bool Closed() const { return FClosed; }
    TTlsFailure Failure() const { return FFailure; }
    // The handshake resumed an earlier session instead of a full exchange.
    bool Resumed() const { return FResumed; }
    // The version agreed on, once established: 12 for TLS 1.2, 13 for TLS 1.3.
    int Version() const { return FVersion; }

protected:
    std::string FOutput;
    bool FEstablished = false;
    bool FClosed = false;
    bool FResumed = false;
    int FVersion = 0;
    TTlsFailure FFailure = TTlsFailure::None;
};

// The platform's channel: OpenSSL on Linux, Schannel on Windows.
std::unique_ptr<TTlsChannel> NewTlsChannel();
