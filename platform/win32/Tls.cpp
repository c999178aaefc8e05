// The channel over Schannel (SSPI). Schannel does the record layer and the handshake; the
// server's certificate is checked by our own code (TlsCertificates) once the handshake ends,
// because the system's check is asked to stay out of it.
#include "platform/Tls.h"

#include "platform/win32/TlsCertificates.h"
#include "platform/win32/TlsCredentials.h"
#include "platform/win32/WinText.h"

#include <schannel.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned char AlertContentType = 21;

constexpr DWORD ContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                               ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                               ISC_REQ_MANUAL_CRED_VALIDATION;

// The bytes at the end of the input that the last call left for the next one.
std::size_t ExtraBytes(const SecBuffer* Buffers, int Count) {
    for (int I = 0; I < Count; ++I)
        if (Buffers[I].BufferType == SECBUFFER_EXTRA) return Buffers[I].cbBuffer;
    return 0;
}

std::string HostWithoutBrackets(const std::string& Host) {
    if (Host.size() > 2 && Host.front() == '[' && Host.back() == ']')
        return Host.substr(1, Host.size() - 2);
    return Host;
}

class TSchannelChannel : public TTlsChannel {
public:
    ~TSchannelChannel() override {
        if (FHasContext) DeleteSecurityContext(&FContext);
    }

    bool Start(const std::string& Host, std::uint16_t Port) override;
    bool Receive(const char* Data, std::size_t Size, std::string& Plain) override;
    bool Send(const char* Data, std::size_t Size) override;

private:
    enum class TStep { Progress, NeedMore, Stop };

    bool Fail(TTlsFailure Failure);
    TStep Stop(TTlsFailure Failure) {
        Fail(Failure);
        return TStep::Stop;
    }
    SECURITY_STATUS Initialize(SecBufferDesc* Input);
    void TakeToken(SecBuffer& Token);
    TStep Handshake();
    TStep HandshakeDone();
    TStep Decrypt(std::string& Plain);
    bool SendRecord(const char* Data, std::size_t Size);
    void ForgetSession();

    std::shared_ptr<TTlsCredentials> FCredentials;
    CtxtHandle FContext = {};
    bool FHasContext = false;
    bool FHandshaking = false;
    // A renegotiation (or a post-handshake message) wants one handshake call even without
    // new input.
    bool FHandshakeDue = false;
    bool FCounted = false;
    std::string FHost;
    std::wstring FTarget;
    std::string FInput; // ciphertext not yet taken by Schannel
    SecPkgContext_StreamSizes FSizes = {};
};

bool TSchannelChannel::Fail(TTlsFailure Failure) {
    if (FFailure == TTlsFailure::None) FFailure = Failure;
    FHandshaking = false;
    return false;
}

SECURITY_STATUS TSchannelChannel::Initialize(SecBufferDesc* Input) {
    SecBuffer Token = {0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc Output = {SECBUFFER_VERSION, 1, &Token};
    ULONG Attributes = 0;
    const SECURITY_STATUS Status = InitializeSecurityContextW(
        &FCredentials->Handle, FHasContext ? &FContext : nullptr, &FTarget[0], ContextFlags, 0, 0,
        Input, 0, FHasContext ? nullptr : &FContext, &Output, &Attributes, nullptr);
    if (!FHasContext && (Status == SEC_I_CONTINUE_NEEDED || Status == SEC_E_OK)) FHasContext = true;
    TakeToken(Token);
    return Status;
}

void TSchannelChannel::TakeToken(SecBuffer& Token) {
    if (!Token.pvBuffer) return;
    FOutput.append(static_cast<const char*>(Token.pvBuffer), Token.cbBuffer);
    FreeContextBuffer(Token.pvBuffer);
    Token.pvBuffer = nullptr;
}

bool TSchannelChannel::Start(const std::string& Host, std::uint16_t) {
    TTlsFailure Failure = TTlsFailure::None;
    FCredentials = TlsSharedCredentials(Failure);
    if (!FCredentials) return Fail(Failure);
    FHost = HostWithoutBrackets(Host);
    // The target name is the server name sent in the hello and the key of the session cache.
    FTarget = Widen(FHost);
    const SECURITY_STATUS Status = Initialize(nullptr);
    if (Status == SEC_I_CONTINUE_NEEDED) {
        FHandshaking = true;
        return true;
    }
    // A system that cannot offer any of the protocols we allow says so at the first call.
    const bool Unsupported =
        Status == SEC_E_ALGORITHM_MISMATCH || Status == SEC_E_UNSUPPORTED_FUNCTION;
    return Fail(Unsupported ? TTlsFailure::NotSupported : TTlsFailure::HandshakeFailed);
}

TSchannelChannel::TStep TSchannelChannel::Handshake() {
    if (FInput.empty() && !FHandshakeDue) return TStep::NeedMore;
    FHandshakeDue = false;
    SecBuffer In[2] = {{static_cast<unsigned long>(FInput.size()), SECBUFFER_TOKEN, &FInput[0]},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc Input = {SECBUFFER_VERSION, 2, In};
    SECURITY_STATUS Status = Initialize(&Input);
    // The server asked for a client certificate; we have none and go on without.
    if (Status == SEC_I_INCOMPLETE_CREDENTIALS) Status = Initialize(&Input);
    if (Status == SEC_E_INCOMPLETE_MESSAGE) return TStep::NeedMore;
    if (Status != SEC_E_OK && Status != SEC_I_CONTINUE_NEEDED)
        return Stop(TTlsFailure::HandshakeFailed);
    FInput.erase(0, FInput.size() - ExtraBytes(In, 2));
    if (Status == SEC_E_OK) return HandshakeDone();
    return FInput.empty() ? TStep::NeedMore : TStep::Progress;
}

TSchannelChannel::TStep TSchannelChannel::HandshakeDone() {
    FHandshaking = false;
    SecPkgContext_ConnectionInfo Connection = {};
    if (QueryContextAttributesW(&FContext, SECPKG_ATTR_CONNECTION_INFO, &Connection) == SEC_E_OK &&
        !(Connection.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)))
        return Stop(TTlsFailure::NotSupported);
    FVersion = (Connection.dwProtocol & SP_PROT_TLS1_3_CLIENT) ? 13 : 12;
    if (QueryContextAttributesW(&FContext, SECPKG_ATTR_STREAM_SIZES, &FSizes) != SEC_E_OK)
        return Stop(TTlsFailure::HandshakeFailed);
    PCCERT_CONTEXT Certificate = nullptr;
    if (QueryContextAttributesW(&FContext, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &Certificate) !=
            SEC_E_OK ||
        !Certificate)
        return Stop(TTlsFailure::HandshakeFailed);
    const TTlsFailure Failure = VerifyServerCertificate(Certificate, FHost);
    CertFreeCertificateContext(Certificate);
    if (Failure != TTlsFailure::None) {
        ForgetSession();
        return Stop(Failure);
    }
    if (!FCounted) {
        SecPkgContext_SessionInfo Session = {};
        FResumed =
            QueryContextAttributesW(&FContext, SECPKG_ATTR_SESSION_INFO, &Session) == SEC_E_OK &&
            (Session.dwFlags & SSL_SESSION_RECONNECT);
        TlsCountHandshake(FResumed);
        FCounted = true;
    }
    FEstablished = true;
    return FInput.empty() ? TStep::NeedMore : TStep::Progress;
}

// A session whose server we refused must not be offered again without a fresh check.
void TSchannelChannel::ForgetSession() {
    SCHANNEL_SESSION_TOKEN Token = {SCHANNEL_SESSION, SSL_SESSION_DISABLE_RECONNECTS};
    SecBuffer Buffer = {sizeof Token, SECBUFFER_TOKEN, &Token};
    SecBufferDesc Desc = {SECBUFFER_VERSION, 1, &Buffer};
    ApplyControlToken(&FContext, &Desc);
}

TSchannelChannel::TStep TSchannelChannel::Decrypt(std::string& Plain) {
    if (FInput.empty()) return TStep::NeedMore;
    // One record per call; its type is still readable before it is decrypted in place.
    const bool AlertRecord = static_cast<unsigned char>(FInput[0]) == AlertContentType;
    SecBuffer Buffers[4] = {{static_cast<unsigned long>(FInput.size()), SECBUFFER_DATA, &FInput[0]},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc Desc = {SECBUFFER_VERSION, 4, Buffers};
    const SECURITY_STATUS Status = DecryptMessage(&FContext, &Desc, 0, nullptr);
    if (Status == SEC_E_INCOMPLETE_MESSAGE) return TStep::NeedMore;
    if (Status != SEC_E_OK && Status != SEC_I_RENEGOTIATE && Status != SEC_I_CONTEXT_EXPIRED)
        return Stop(TTlsFailure::BadRecord);
    std::size_t Delivered = 0;
    for (const SecBuffer& Buffer : Buffers)
        if (Buffer.BufferType == SECBUFFER_DATA && Buffer.pvBuffer) {
            Plain.append(static_cast<const char*>(Buffer.pvBuffer), Buffer.cbBuffer);
            Delivered += Buffer.cbBuffer;
        }
    // The data was decrypted in place; what follows the record moves to the front.
    FInput.erase(0, FInput.size() - ExtraBytes(Buffers, 4));
    // Wine hands the peer's close_notify over as an alert record that decrypts to nothing,
    // where Windows reports SEC_I_CONTEXT_EXPIRED; a fatal alert would have failed above.
    if (Status == SEC_I_CONTEXT_EXPIRED || (AlertRecord && Status == SEC_E_OK && !Delivered)) {
        FClosed = true;
        return TStep::Stop;
    }
    if (Status == SEC_I_RENEGOTIATE) {
        // New session tickets and key updates come this way too: hand them to the handshake
        // and go on reading.
        FHandshaking = true;
        FHandshakeDue = true;
    }
    return TStep::Progress;
}

bool TSchannelChannel::Receive(const char* Data, std::size_t Size, std::string& Plain) {
    if (FFailure != TTlsFailure::None) return false;
    if (!FHasContext || FClosed) return true;
    FInput.append(Data, Size);
    for (;;) {
        const TStep Step = FHandshaking ? Handshake() : Decrypt(Plain);
        if (Step == TStep::Stop) break;
        if (Step == TStep::NeedMore) break;
    }
    return FFailure == TTlsFailure::None;
}

bool TSchannelChannel::SendRecord(const char* Data, std::size_t Size) {
    const std::size_t At = FOutput.size();
    FOutput.resize(At + FSizes.cbHeader + Size + FSizes.cbTrailer);
    char* Record = &FOutput[At];
    std::memcpy(Record + FSizes.cbHeader, Data, Size);
    SecBuffer Buffers[4] = {
        {FSizes.cbHeader, SECBUFFER_STREAM_HEADER, Record},
        {static_cast<unsigned long>(Size), SECBUFFER_DATA, Record + FSizes.cbHeader},
        {FSizes.cbTrailer, SECBUFFER_STREAM_TRAILER, Record + FSizes.cbHeader + Size},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc Desc = {SECBUFFER_VERSION, 4, Buffers};
    if (EncryptMessage(&FContext, 0, &Desc, 0) != SEC_E_OK) {
        FOutput.resize(At);
        return Fail(TTlsFailure::BadRecord);
    }
    // The trailer may come out shorter than its maximum.
    FOutput.resize(At + Buffers[0].cbBuffer + Buffers[1].cbBuffer + Buffers[2].cbBuffer);
    return true;
}

bool TSchannelChannel::Send(const char* Data, std::size_t Size) {
    if (!FEstablished || FFailure != TTlsFailure::None || FClosed) return false;
    const std::size_t Largest = FSizes.cbMaximumMessage ? FSizes.cbMaximumMessage : 16384;
    for (std::size_t From = 0; From < Size; From += Largest)
        if (!SendRecord(Data + From, std::min(Largest, Size - From))) return false;
    return true;
}

} // namespace

std::unique_ptr<TTlsChannel> NewTlsChannel() {
    return std::unique_ptr<TTlsChannel>(new TSchannelChannel);
}
