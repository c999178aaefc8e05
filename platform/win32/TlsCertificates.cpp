/*
 * Checks a server certificate once the handshake is done. VerifyServerCertificate first builds a
 * chain with CertGetCertificateChain, asking for server-authentication usage and letting the
 * builder take certificates from the server's own store and from TlsExtraStore, then turns the
 * chain's error bits into a TTlsFailure. Only a chain that passes has its names compared with the
 * host, through TlsHostMatches. TlsExtraStore is global state that TlsExtraCertificates.cpp
 * replaces, and a chain that ends in one of its certificates counts as trusted.
 */
#include "platform/win32/TlsCertificates.h"

#include "platform/win32/TlsCredentials.h"
#include "platform/win32/TlsNames.h"
#include "platform/win32/WinText.h"

// Null until TlsTrustExtraCertificates fills it; every chain check reads it, so a new store
// applies to every check made after it.
HCERTSTORE TlsExtraStore = nullptr;

namespace {

// The server's own store (its intermediates) and the extra certificates, as one store the
// chain builder may take certificates from.
HCERTSTORE OpenChainSources(PCCERT_CONTEXT Certificate) {
    // A collection store only exposes the stores added to it, so the chain builder sees both sets
    // as one store.
    HCERTSTORE Sources =
        CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    // When this fails, CheckChain passes null and the chain is built from the system stores alone.
    if (!Sources) return nullptr;
    if (Certificate->hCertStore) CertAddStoreToCollection(Sources, Certificate->hCertStore, 0, 0);
    if (TlsExtraStore) CertAddStoreToCollection(Sources, TlsExtraStore, 0, 0);
    return Sources;
}

// A chain that ends in one of the extra certificates is as good as one that ends in a root
// of the system's store.
bool EndsInExtraCertificate(PCCERT_CHAIN_CONTEXT Chain) {
    if (!TlsExtraStore || Chain->cChain == 0) return false;
    // The last simple chain is the one that reaches the top, and its last element is the
    // certificate the chain ends in; both counts are checked for zero before indexing.
    const CERT_SIMPLE_CHAIN* Simple = Chain->rgpChain[Chain->cChain - 1];
    if (Simple->cElement == 0) return false;
    PCCERT_CONTEXT Root = Simple->rgpElement[Simple->cElement - 1]->pCertContext;
    // CERT_FIND_EXISTING matches an identical certificate, so only an exact copy of an extra
    // certificate lifts the untrusted-root error. The found context is freed because only its
    // existence matters.
    PCCERT_CONTEXT Found = CertFindCertificateInStore(TlsExtraStore, X509_ASN_ENCODING, 0,
                                                      CERT_FIND_EXISTING, Root, nullptr);
    if (Found) CertFreeCertificateContext(Found);
    return Found != nullptr;
}

TTlsFailure ChainFailure(PCCERT_CHAIN_CONTEXT Chain) {
    // Whether an issuer's validity encloses its subject's says nothing about trust today.
    DWORD Errors = Chain->TrustStatus.dwErrorStatus & ~DWORD(CERT_TRUST_IS_NOT_TIME_NESTED);
    if ((Errors & CERT_TRUST_IS_UNTRUSTED_ROOT) && EndsInExtraCertificate(Chain))
        Errors &= ~DWORD(CERT_TRUST_IS_UNTRUSTED_ROOT);
    // Any error other than expiry wins: UNTRUSTED_ROOT | NOT_TIME_VALID gives NotTrusted, and
    // Expired only when the root is an extra certificate.
    if (Errors & ~DWORD(CERT_TRUST_IS_NOT_TIME_VALID)) return TTlsFailure::NotTrusted;
    if (Errors & CERT_TRUST_IS_NOT_TIME_VALID) return TTlsFailure::Expired;
    return TTlsFailure::None;
}

TTlsFailure CheckChain(PCCERT_CONTEXT Certificate) {
    HCERTSTORE Sources = OpenChainSources(Certificate);
    LPSTR ServerAuth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
    CERT_CHAIN_PARA Para = {};
    Para.cbSize = sizeof Para;
    // With a single identifier, AND requires server authentication along the chain; a chain not
    // valid for it carries an error bit that ChainFailure reports as NotTrusted.
    Para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    Para.RequestedUsage.Usage.cUsageIdentifier = 1;
    Para.RequestedUsage.Usage.rgpszUsageIdentifier = &ServerAuth;
    PCCERT_CHAIN_CONTEXT Chain = nullptr;
    const BOOL Built =
        CertGetCertificateChain(nullptr, Certificate, nullptr, Sources, &Para, 0, nullptr, &Chain);
    // A chain that cannot be built counts as NotTrusted; the chain and the collection are released
    // on every path.
    const TTlsFailure Failure = Built && Chain ? ChainFailure(Chain) : TTlsFailure::NotTrusted;
    if (Chain) CertFreeCertificateChain(Chain);
    if (Sources) CertCloseStore(Sources, 0);
    return Failure;
}

void ReadAltNames(const CERT_ALT_NAME_INFO& Info, std::vector<std::string>& DnsNames,
                  std::vector<std::string>& IpAddresses) {
    for (DWORD I = 0; I < Info.cAltEntry; ++I) {
        const CERT_ALT_NAME_ENTRY& Entry = Info.rgAltEntry[I];
        // Other kinds of alternative name are skipped. IP entries are kept as raw bytes, to be
        // compared byte for byte with what ParseIpLiteral returns.
        if (Entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME)
            DnsNames.push_back(Narrow(Entry.pwszDNSName));
        else if (Entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS)
            IpAddresses.emplace_back(reinterpret_cast<const char*>(Entry.IPAddress.pbData),
                                     Entry.IPAddress.cbData);
    }
}

// The subject's common name, for certificates that carry no DNS name among their
// alternative names (an older form that the Linux build accepts too).
std::string CommonName(PCCERT_CONTEXT Certificate) {
    wchar_t Name[256] = {};
    CertGetNameStringW(Certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME),
                       Name, 256);
    return Narrow(Name);
}

// False when the names cannot be read at all.
bool ReadCertificateNames(PCCERT_CONTEXT Certificate, std::vector<std::string>& DnsNames,
                          std::vector<std::string>& IpAddresses) {
    const CERT_INFO* Info = Certificate->pCertInfo;
    const CERT_EXTENSION* Extension =
        CertFindExtension(szOID_SUBJECT_ALT_NAME2, Info->cExtension, Info->rgExtension);
    // A certificate without the extension is not an error: both lists stay empty and the caller
    // falls back to the common name.
    if (!Extension) return true;
    CERT_ALT_NAME_INFO* Names = nullptr;
    DWORD Size = 0;
    // CRYPT_DECODE_ALLOC_FLAG makes the decoder allocate the structure, which is released with
    // LocalFree once the names are copied.
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, Extension->Value.pbData,
                             Extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &Names,
                             &Size))
        return false;
    ReadAltNames(*Names, DnsNames, IpAddresses);
    LocalFree(Names);
    return true;
}

bool CertificateNamesHost(PCCERT_CONTEXT Certificate, const std::string& Host) {
    std::vector<std::string> DnsNames, IpAddresses;
    if (!ReadCertificateNames(Certificate, DnsNames, IpAddresses)) return false;
    // Used only when there are no DNS names, so a certificate with IP-address names alone still
    // has its common name tried for host names.
    if (DnsNames.empty()) DnsNames.push_back(CommonName(Certificate));
    return TlsHostMatches(Host, DnsNames, IpAddresses);
}

} // namespace

TTlsFailure VerifyServerCertificate(PCCERT_CONTEXT Certificate, const std::string& Host) {
    // Trust comes before the name, so a certificate that is untrusted and also misnamed reports
    // NotTrusted or Expired.
    const TTlsFailure Failure = CheckChain(Certificate);
    if (Failure != TTlsFailure::None) return Failure;
    return CertificateNamesHost(Certificate, Host) ? TTlsFailure::None : TTlsFailure::NameMismatch;
}
