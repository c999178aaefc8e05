// For the size of Setup.exe (README, "Size tactics"): extra trusted certificates, apart.
//
// Certificates trusted beside the system's store, as the tools and tests ask for them; the
// installer trusts the system's store alone. In a file of its own because the linker takes
// the library pieces an object refers to before link-time optimisation drops the code that
// nobody calls: here the guard of the function-local statics (about 4.5 KB with its lock).

#include "platform/Files.h"
#include "platform/win32/TlsCertificates.h"
#include "platform/win32/TlsCredentials.h"

std::vector<std::string> DecodePemCertificates(const std::string& Pem) {
    static const std::string Begin = "-----BEGIN CERTIFICATE-----";
    static const std::string End = "-----END CERTIFICATE-----";
    std::vector<std::string> Certificates;
    std::size_t From = Pem.find(Begin);
    while (From != std::string::npos) {
        std::size_t To = Pem.find(End, From);
        if (To == std::string::npos) break;
        To += End.size();
        const char* Block = Pem.data() + From;
        const DWORD Length = static_cast<DWORD>(To - From);
        DWORD Size = 0;
        if (CryptStringToBinaryA(Block, Length, CRYPT_STRING_BASE64HEADER, nullptr, &Size, nullptr,
                                 nullptr)) {
            std::string Der(Size, '\0');
            if (CryptStringToBinaryA(Block, Length, CRYPT_STRING_BASE64HEADER,
                                     reinterpret_cast<BYTE*>(&Der[0]), &Size, nullptr, nullptr))
                Certificates.push_back(Der.substr(0, Size));
        }
        From = Pem.find(Begin, To);
    }
    return Certificates;
}

bool TlsTrustExtraCertificates(const std::string& PemFile) {
    if (TlsExtraStore) CertCloseStore(TlsExtraStore, 0);
    TlsExtraStore = nullptr;
    TlsForgetSessions();
    if (PemFile.empty()) return true;
    std::string Pem;
    if (!ReadFileBytes(PemFile, Pem)) return false;
    HCERTSTORE Store =
        CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (!Store) return false;
    int Added = 0;
    for (const std::string& Der : DecodePemCertificates(Pem))
        Added += CertAddEncodedCertificateToStore(
                     Store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(Der.data()),
                     static_cast<DWORD>(Der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr)
                     ? 1
                     : 0;
    if (Added == 0) {
        CertCloseStore(Store, 0);
        return false;
    }
    TlsExtraStore = Store;
    return true;
}
