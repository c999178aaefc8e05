/*
 * Sets this process's proxy environment variables for a TUserProxy's lifetime: the constructor
 * saves and clears every listed variable in both cases, then writes the requested ones, and the
 * destructor writes each saved value back.
 */
#include "support/UserProxy.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

const char* const ProxyVariables[] = {"http_proxy", "https_proxy", "no_proxy",
                                      "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY"};

void SetOrUnset(const char* Name, const std::string* Value) {
    if (Value)
        setenv(Name, Value->c_str(), 1);
    else
        unsetenv(Name);
}

} // namespace

struct TUserProxy::TSaved {
    std::vector<std::pair<const char*, std::unique_ptr<std::string>>> Values;
};

TUserProxy::TUserProxy(const std::string& Proxy, const std::string& Bypass)
    : FSaved(std::make_unique<TSaved>()) {
    for (const char* Name : ProxyVariables) {
        // getenv's pointer may not outlive a later setenv or unsetenv, so the value is copied; a
        // null entry marks a variable that was absent.
        const char* Value = std::getenv(Name);
        FSaved->Values.emplace_back(Name, Value ? std::make_unique<std::string>(Value) : nullptr);
        unsetenv(Name);
    }
    if (!Proxy.empty()) {
        setenv("http_proxy", ("http://" + Proxy).c_str(), 1);
        setenv("https_proxy", ("http://" + Proxy).c_str(), 1);
    }
    if (!Bypass.empty()) setenv("no_proxy", Bypass.c_str(), 1);
}

TUserProxy::~TUserProxy() {
    for (const auto& Saved : FSaved->Values)
        SetOrUnset(Saved.first, Saved.second.get());
}
