#pragma once
// Whether this build can speak TLS at all; a build without it fails every https:// request
// with "not supported", which tests of TLS behaviour skip instead of counting as a fault.

#include <memory>

#include "platform/Tls.h"

inline bool TlsAvailable() {
    // Starting a channel only writes the first handshake message into memory.
    const std::unique_ptr<TTlsChannel> Channel = NewTlsChannel();
    return Channel->Start("localhost", 443) || Channel->Failure() != TTlsFailure::NotSupported;
}
