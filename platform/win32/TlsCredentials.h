#pragma once
// The one client credential of the process. Schannel keeps its session cache per
// credential, so every channel sharing it lets the second connection to a server resume the
// first one's session instead of paying a full handshake.

#include "platform/Tls.h"

#include <windows.h>
// The SSPI declarations want windows.h first.
#define SECURITY_WIN32
#include <security.h>

#include <memory>

struct TTlsCredentials {
    CredHandle Handle = {};
    bool Valid = false; // Handle was acquired and is to be freed
    TTlsCredentials() = default;
    TTlsCredentials(const TTlsCredentials&) = delete;
    TTlsCredentials& operator=(const TTlsCredentials&) = delete;
    ~TTlsCredentials() {
        if (Valid) FreeCredentialsHandle(&Handle);
    }
};

// The credential of channels started now; nullptr, with Failure set, when this system
// offers neither TLS 1.2 nor TLS 1.3. A channel keeps its credential to its end.
std::shared_ptr<TTlsCredentials> TlsSharedCredentials(TTlsFailure& Failure);
// Channels started afterwards share a new credential, and so resume none of the sessions
// before (a change of what we trust begins afresh).
void TlsForgetSessions();

void TlsCountHandshake(bool Resumed);
