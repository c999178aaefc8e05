// trust_test_ca FILE.pem: adds the certificates of FILE to the current user's "Root" store,
// so that programs under test trust servers of the test CA the way they trust public ones.
// Meant for the private Wine prefix of the tests only (there it asks no question).
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <string>

#include "platform/Files.h"
#include "platform/win32/TlsCertificates.h"

int main(int argc, char** argv) {
    std::string Pem;
    if (argc != 2 || !ReadFileBytes(argv[1], Pem)) {
        std::fprintf(stderr, "usage: trust_test_ca FILE.pem (a readable PEM file)\n");
        return 2;
    }
    HCERTSTORE Root =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!Root) {
        std::fprintf(stderr, "trust_test_ca: cannot open the Root store (%lu)\n", GetLastError());
        return 1;
    }
    int Added = 0;
    for (const std::string& Der : DecodePemCertificates(Pem))
        if (CertAddEncodedCertificateToStore(
                Root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(Der.data()),
                static_cast<DWORD>(Der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            ++Added;
    CertCloseStore(Root, 0);
    std::printf("trust_test_ca: %d certificate(s) of %s trusted\n", Added, argv[1]);
    return Added > 0 ? 0 : 1;
}
