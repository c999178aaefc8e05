#pragma once
// Points the user's own proxy setting somewhere for as long as it lives, then puts back what
// was there: on Linux the proxy variables of this process's environment, on Windows the
// Internet settings' connection blob of the current user (the test prefix's own user under
// Wine). Tests never read or keep the real user's setting beyond their own run.

#include <memory>
#include <string>

class TUserProxy {
public:
    // Proxy as the platform writes it ("host:port"; Windows also takes the
    // "http=host:port;https=host:port" form); empty for a direct connection. Bypass is the
    // list of hosts that go direct (no_proxy, or Windows' bypass list).
    explicit TUserProxy(const std::string& Proxy, const std::string& Bypass = "");
    ~TUserProxy();
    TUserProxy(const TUserProxy&) = delete;
    TUserProxy& operator=(const TUserProxy&) = delete;

private:
    struct TSaved;
    std::unique_ptr<TSaved> FSaved;
};
