#include "platform/win32/TlsCredentials.h"

// The newer credential form (SCH_CREDENTIALS) is declared only with this, and wants the
// string type of subauth.h.
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>

#include <schannel.h>

namespace {

constexpr DWORD ModernClientProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
// Everything older than TLS 1.2: SSL 2 and 3, TLS 1.0 and 1.1.
constexpr DWORD OldClientProtocols =
    SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
// The server is checked by our own code once the handshake is done (TlsCertificates), and
// no client certificate is ever offered.
constexpr DWORD CredentialFlags =
    SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;

TTlsCounters Counters;

SECURITY_STATUS Acquire(void* AuthData, CredHandle& Handle) {
    TimeStamp Expiry;
    return AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W),
                                     SECPKG_CRED_OUTBOUND, nullptr, AuthData, nullptr, nullptr,
                                     &Handle, &Expiry);
}

// Keeps a credential only when it leaves out everything older than TLS 1.2 and offers TLS 1.2
// or 1.3, or else offers TLS 1.3 (a system that lists its older protocols beside it still
// honours our list of disabled ones; the protocol of each handshake is checked when it ends).
// Some systems accept a form they do not honour: Wine 8 takes the newer form, ignores its
// disabled protocols and has no TLS 1.3; Windows XP may accept a request for TLS 1.2 and
// offer only what it knows.
bool Keep(SECURITY_STATUS Status, CredHandle& Handle) {
    if (Status != SEC_E_OK) return false;
    SecPkgCred_SupportedProtocols Supported = {};
    if (QueryCredentialsAttributesW(&Handle, SECPKG_ATTR_SUPPORTED_PROTOCOLS, &Supported) !=
        SEC_E_OK)
        return true; // the protocol of each handshake is checked when it ends
    const DWORD Protocols = Supported.grbitProtocol;
    if (Protocols & SP_PROT_TLS1_3_CLIENT) return true;
    if (!(Protocols & OldClientProtocols) && (Protocols & ModernClientProtocols)) return true;
    FreeCredentialsHandle(&Handle);
    return false;
}

// The newer form, the only one that offers TLS 1.3 on the systems that have it.
bool AcquireNewForm(CredHandle& Handle) {
    TLS_PARAMETERS Parameters = {};
    Parameters.grbitDisabledProtocols = OldClientProtocols;
    SCH_CREDENTIALS Credentials = {};
    Credentials.dwVersion = SCH_CREDENTIALS_VERSION;
    Credentials.dwFlags = CredentialFlags;
    Credentials.cTlsParameters = 1;
    Credentials.pTlsParameters = &Parameters;
    return Keep(Acquire(&Credentials, Handle), Handle);
}

// The older form, which every system knows; some reject the TLS 1.3 bit in it.
bool AcquireOldForm(DWORD Protocols, CredHandle& Handle) {
    SCHANNEL_CRED Credentials = {};
    Credentials.dwVersion = SCHANNEL_CRED_VERSION;
    Credentials.grbitEnabledProtocols = Protocols;
    Credentials.dwFlags = CredentialFlags;
    return Keep(Acquire(&Credentials, Handle), Handle);
}

std::shared_ptr<TTlsCredentials> Shared;
bool Unsupported = false; // what a system cannot do now it cannot do later either

} // namespace

std::shared_ptr<TTlsCredentials> TlsSharedCredentials(TTlsFailure& Failure) {
    if (!Shared && !Unsupported) {
        auto Credentials = std::make_shared<TTlsCredentials>();
        CredHandle& Handle = Credentials->Handle;
        Credentials->Valid = AcquireNewForm(Handle) ||
                             AcquireOldForm(ModernClientProtocols, Handle) ||
                             AcquireOldForm(SP_PROT_TLS1_2_CLIENT, Handle);
        if (Credentials->Valid)
            Shared = Credentials;
        else
            Unsupported = true;
    }
    if (!Shared) Failure = TTlsFailure::NotSupported;
    return Shared;
}

void TlsForgetSessions() {
    Shared.reset();
}

void TlsCountHandshake(bool Resumed) {
    ++(Resumed ? Counters.ResumedHandshakes : Counters.FullHandshakes);
}

TTlsCounters TlsCounters() {
    return Counters;
}
