// The TLS channel over OpenSSL, with memory BIOs: the socket stays the client's, OpenSSL
// only turns bytes into other bytes.

#include "platform/Tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <map>
#include <mutex>

namespace {

constexpr std::size_t SessionCacheLimit = 64;

// Everything the channels share: one context (trust, protocol versions) and the sessions
// to offer again, per host and port.
struct TTlsShared {
    std::mutex Lock;
    SSL_CTX* Context = nullptr;
    std::string ExtraCertificates; // the PEM file trusted besides the system's store
    std::map<std::string, SSL_SESSION*> Sessions;
    TTlsCounters Counters;
};

TTlsShared& Shared() {
    static TTlsShared* Instance = new TTlsShared; // lives as long as the process
    return *Instance;
}

// The index under which an SSL object carries the key of its session cache entry.
int SessionKeyIndex() {
    static const int Index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return Index;
}

void ForgetSessions(TTlsShared& S) {
    for (auto& Entry : S.Sessions)
        SSL_SESSION_free(Entry.second);
    S.Sessions.clear();
}

// A server may send several tickets; the newest one is offered next time. The cache keeps
// the reference OpenSSL hands over (return 1).
int OnNewSession(SSL* Ssl, SSL_SESSION* Session) {
    const auto* Key = static_cast<const std::string*>(SSL_get_ex_data(Ssl, SessionKeyIndex()));
    if (!Key) return 0;
    TTlsShared& S = Shared();
    std::lock_guard<std::mutex> Guard(S.Lock);
    // A program that talks to this many servers gains little from remembering them all.
    if (S.Sessions.size() >= SessionCacheLimit && !S.Sessions.count(*Key)) ForgetSessions(S);
    SSL_SESSION*& Slot = S.Sessions[*Key];
    if (Slot) SSL_SESSION_free(Slot);
    Slot = Session;
    return 1;
}

// Adds every certificate of a PEM file to Store; the number added.
int AddPemCertificates(X509_STORE* Store, const std::string& PemFile) {
    BIO* In = BIO_new_file(PemFile.c_str(), "r");
    if (!In) return 0;
    int Added = 0;
    while (X509* Cert = PEM_read_bio_X509(In, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(Store, Cert) == 1) ++Added;
        X509_free(Cert);
    }
    BIO_free(In);
    ERR_clear_error(); // the read that found no further certificate leaves an error behind
    return Added;
}

SSL_CTX* NewContext(const std::string& ExtraCertificates) {
    SSL_CTX* Ctx = SSL_CTX_new(TLS_client_method());
    if (!Ctx) return nullptr;
    // Older versions are broken or deprecated everywhere; TLS 1.3 is taken when offered.
    SSL_CTX_set_min_proto_version(Ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(Ctx);
    SSL_CTX_set_verify(Ctx, SSL_VERIFY_PEER, nullptr);
    // The library's own client cache is keyed by nothing useful; ours is keyed by host and
    // port, and TLS 1.3 tickets only arrive after the handshake, through this callback.
    SSL_CTX_set_session_cache_mode(Ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(Ctx, OnNewSession);
    if (!ExtraCertificates.empty() &&
        AddPemCertificates(SSL_CTX_get_cert_store(Ctx), ExtraCertificates) == 0) {
        SSL_CTX_free(Ctx);
        return nullptr;
    }
    return Ctx;
}

// The shared context, made on first use; a new reference the caller frees.
SSL_CTX* TakeContext() {
    TTlsShared& S = Shared();
    std::lock_guard<std::mutex> Guard(S.Lock);
    if (!S.Context) S.Context = NewContext(S.ExtraCertificates);
    if (S.Context) SSL_CTX_up_ref(S.Context);
    return S.Context;
}

bool IsIpLiteral(const std::string& Host) {
    unsigned char Buffer[16];
    return inet_pton(AF_INET, Host.c_str(), Buffer) == 1 ||
           inet_pton(AF_INET6, Host.c_str(), Buffer) == 1;
}

TTlsFailure FailureOfVerify(long Result) {
    switch (Result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_ERR_EMAIL_MISMATCH:
        return TTlsFailure::NameMismatch;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return TTlsFailure::Expired;
    default:
        return TTlsFailure::NotTrusted;
    }
}

class TOpenSslChannel final : public TTlsChannel {
public:
    ~TOpenSslChannel() override {
        if (!FSsl) return;
        // The client closes the socket once it has its answer, without close_notify; the
        // library would take that for a broken connection and spoil the cached session.
        if (FEstablished && FFailure == TTlsFailure::None)
            SSL_set_shutdown(FSsl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        SSL_free(FSsl); // frees both BIOs
    }

    bool Start(const std::string& Host, std::uint16_t Port) override {
        FKey = Host + ":" + std::to_string(Port);
        SSL_CTX* Ctx = TakeContext();
        if (!Ctx) return Fail(TTlsFailure::NotSupported);
        FSsl = SSL_new(Ctx);
        SSL_CTX_free(Ctx); // the SSL object holds its own reference
        if (!FSsl) return Fail(TTlsFailure::NotSupported);
        // A host name the library will not take cannot be matched against any certificate.
        if (!SetPeer(Host)) return Fail(TTlsFailure::HandshakeFailed);
        BIO* In = BIO_new(BIO_s_mem());
        BIO* Out = BIO_new(BIO_s_mem());
        if (!In || !Out) {
            BIO_free(In);
            BIO_free(Out);
            return Fail(TTlsFailure::NotSupported);
        }
        SSL_set_bio(FSsl, In, Out);
        FIn = In;
        FOut = Out;
        SSL_set_ex_data(FSsl, SessionKeyIndex(), &FKey);
        OfferSession();
        SSL_set_connect_state(FSsl);
        return Handshake();
    }

    bool Receive(const char* Data, std::size_t Size, std::string& Plain) override {
        if (FFailure != TTlsFailure::None) return false;
        if (Size > 0 && BIO_write(FIn, Data, static_cast<int>(Size)) != static_cast<int>(Size))
            return Fail(TTlsFailure::BadRecord);
        if (!FEstablished && !Handshake()) return false;
        if (FEstablished && !ReadPlain(Plain)) return false;
        Drain();
        return true;
    }

    bool Send(const char* Data, std::size_t Size) override {
        if (!FEstablished || FFailure != TTlsFailure::None) return false;
        std::size_t Written = 0;
        if (Size > 0 && SSL_write_ex(FSsl, Data, Size, &Written) != 1)
            return Fail(TTlsFailure::BadRecord);
        Drain();
        return true;
    }

private:
    // SNI and the name the certificate must carry; an address is matched, not sent.
    bool SetPeer(const std::string& Host) {
        X509_VERIFY_PARAM* Param = SSL_get0_param(FSsl);
        if (IsIpLiteral(Host)) return X509_VERIFY_PARAM_set1_ip_asc(Param, Host.c_str()) == 1;
        X509_VERIFY_PARAM_set_hostflags(Param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        return SSL_set_tlsext_host_name(FSsl, Host.c_str()) == 1 &&
               X509_VERIFY_PARAM_set1_host(Param, Host.c_str(), 0) == 1;
    }

    void OfferSession() {
        TTlsShared& S = Shared();
        std::lock_guard<std::mutex> Guard(S.Lock);
        auto It = S.Sessions.find(FKey);
        if (It != S.Sessions.end() && SSL_SESSION_is_resumable(It->second))
            SSL_set_session(FSsl, It->second);
    }

    bool Handshake() {
        const int Result = SSL_do_handshake(FSsl);
        if (Result == 1) {
            FEstablished = true;
            FResumed = SSL_session_reused(FSsl) == 1;
            FVersion = SSL_version(FSsl) == TLS1_3_VERSION ? 13 : 12;
            Count();
        } else if (SSL_get_error(FSsl, Result) != SSL_ERROR_WANT_READ) {
            Drain(); // the alert that tells the peer why
            const long Verify = SSL_get_verify_result(FSsl);
            return Fail(Verify != X509_V_OK ? FailureOfVerify(Verify)
                                            : TTlsFailure::HandshakeFailed);
        }
        Drain();
        return true;
    }

    void Count() {
        TTlsShared& S = Shared();
        std::lock_guard<std::mutex> Guard(S.Lock);
        ++(FResumed ? S.Counters.ResumedHandshakes : S.Counters.FullHandshakes);
    }

    bool ReadPlain(std::string& Plain) {
        char Buffer[16 * 1024];
        for (;;) {
            std::size_t Got = 0;
            const int Result = SSL_read_ex(FSsl, Buffer, sizeof Buffer, &Got);
            if (Result == 1) {
                Plain.append(Buffer, Got);
                continue;
            }
            switch (SSL_get_error(FSsl, Result)) {
            case SSL_ERROR_WANT_READ:
                return true;
            case SSL_ERROR_ZERO_RETURN:
                FClosed = true;
                return true;
            default:
                Drain();
                return Fail(TTlsFailure::BadRecord);
            }
        }
    }

    // Moves what OpenSSL wrote for the peer into Output().
    void Drain() {
        char Buffer[16 * 1024];
        for (;;) {
            const int Got = BIO_read(FOut, Buffer, sizeof Buffer);
            if (Got <= 0) return;
            FOutput.append(Buffer, static_cast<std::size_t>(Got));
        }
    }

    bool Fail(TTlsFailure Failure) {
        if (FFailure == TTlsFailure::None) FFailure = Failure;
        ERR_clear_error(); // the error queue is per thread; leave it clean for the next user
        return false;
    }

    SSL* FSsl = nullptr;
    BIO* FIn = nullptr;  // ciphertext from the peer, owned by FSsl
    BIO* FOut = nullptr; // ciphertext for the peer, owned by FSsl
    std::string FKey;    // "host:port", the session cache entry
};

} // namespace

bool TlsTrustExtraCertificates(const std::string& PemFile) {
    SSL_CTX* Fresh = NewContext(PemFile);
    if (!Fresh) return false;
    TTlsShared& S = Shared();
    std::lock_guard<std::mutex> Guard(S.Lock);
    // Channels under way keep their reference to the old context; sessions that were
    // verified against another set of roots are not offered again.
    if (S.Context) SSL_CTX_free(S.Context);
    S.Context = Fresh;
    S.ExtraCertificates = PemFile;
    ForgetSessions(S);
    return true;
}

TTlsCounters TlsCounters() {
    TTlsShared& S = Shared();
    std::lock_guard<std::mutex> Guard(S.Lock);
    return S.Counters;
}

std::unique_ptr<TTlsChannel> NewTlsChannel() {
    return std::make_unique<TOpenSslChannel>();
}
