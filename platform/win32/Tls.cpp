// Until the Schannel channel is in, the Windows build offers no TLS: every https://
// request fails with "not supported", and no certificate file can be trusted.

#include "platform/Tls.h"

namespace {

class TUnavailableChannel final : public TTlsChannel {
public:
    bool Start(const std::string&, std::uint16_t) override {
        FFailure = TTlsFailure::NotSupported;
        return false;
    }
    bool Receive(const char*, std::size_t, std::string&) override { return false; }
    bool Send(const char*, std::size_t) override { return false; }
};

} // namespace

bool TlsTrustExtraCertificates(const std::string& PemFile) {
    return PemFile.empty();
}

TTlsCounters TlsCounters() {
    return {};
}

std::unique_ptr<TTlsChannel> NewTlsChannel() {
    return std::make_unique<TUnavailableChannel>();
}
