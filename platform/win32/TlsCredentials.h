#pragma once
// The one client credential of the process. Schannel keeps its session cache per
// credential, so every channel sharing it lets the second connection to a server resume the
// first one's session instead of paying a full handshake.

#include "platform/Tls.h"

#include <windows.h>
// The SSPI declarations want windows.h first.
#define SECURITY_WIN32
#include <security.h>

// Nullptr, with Failure set, when this system offers neither TLS 1.2 nor TLS 1.3.
CredHandle* TlsSharedCredentials(TTlsFailure& Failure);

void TlsCountHandshake(bool Resumed);
