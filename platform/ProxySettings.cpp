/*
 * Builds TProxySettings from the process environment or from Windows-style proxy text; values read
 * from the environment are trimmed of blanks.
 */
#include "platform/ProxySettings.h"

#include <cstdlib>

#include "platform/Text.h"

namespace {

std::string Environment(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value ? TrimBlanks(Value) : std::string();
}

std::string EnvironmentEither(const char* LowerName, const char* UpperName) {
    const char* Value = std::getenv(LowerName);
    // The lower-case variable wins whenever it is set, even to an empty or blank value.
    return Value ? TrimBlanks(Value) : Environment(UpperName);
}

} // namespace

TProxySettings ProxyFromEnvironment() {
    TProxySettings Settings;
    Settings.Http = EnvironmentEither("http_proxy", "HTTP_PROXY");
    Settings.Https = EnvironmentEither("https_proxy", "HTTPS_PROXY");
    Settings.NoProxy = EnvironmentEither("no_proxy", "NO_PROXY");
    return Settings;
}

TProxySettings ProxyFromSystemText(const std::string& Proxy, const std::string& Bypass) {
    TProxySettings Settings;
    Settings.NoProxy = Bypass;
    AnyItem(Proxy, "; \t", [&Settings](const std::string& Item) {
        const std::size_t Eq = Item.find('=');
        const std::string Scheme = Eq == std::string::npos ? "" : AsciiLower(Item.substr(0, Eq));
        // A bare "host:port" sets both fields; "http=" and "https=" items set one field each,
        // later items override earlier ones, and other schemes are ignored:
        // "http=p:80;https=q:443" gives Http "p:80" and Https "q:443".
        if (Eq == std::string::npos) Settings.Http = Settings.Https = Item;
        if (Scheme == "http") Settings.Http = Item.substr(Eq + 1);
        if (Scheme == "https") Settings.Https = Item.substr(Eq + 1);
        return false;
    });
    return Settings;
}
