#pragma once
// The server certificate checks of the Windows channel: the chain against the system's
// trust store (and the extra certificates a caller trusts), then the host name.

#include "platform/Tls.h"

#include <windows.h>

#include <wincrypt.h>

#include <string>
#include <vector>

// The certificates of TlsTrustExtraCertificates, for every channel made afterwards; null
// while there are none.
extern HCERTSTORE TlsExtraStore;

// The DER bytes of every "CERTIFICATE" block of a PEM text.
std::vector<std::string> DecodePemCertificates(const std::string& Pem);

TTlsFailure VerifyServerCertificate(PCCERT_CONTEXT Certificate, const std::string& Host);
