/*
 * Chooses the proxy for a URL and reads proxy settings from the environment or from Windows-style
 * text. ProxyForUrl takes the http or https entry by the URL's scheme, tests the host against the
 * NoProxy list through Bypassed, and cuts the entry down to host:port; an empty result means a
 * direct connection. AnyItem walks the lists in place, item by item.
 */
#include "platform/Proxy.h"

#include <cstdlib>

#include "platform/HttpUrl.h"
#include "platform/Text.h"

namespace {

// Calls Take with each item of Text between separators until it returns true; whether it
// did. (No list of items is built: the installer carries every byte of this.)
template <typename TTake>
bool AnyItem(const std::string& Text, const char* Separators, TTake Take) {
    std::size_t Pos = 0;
    while (Pos < Text.size()) {
        const std::size_t End = Text.find_first_of(Separators, Pos);
        const std::size_t Stop = End == std::string::npos ? Text.size() : End;
        // Adjacent separators give empty items, which are skipped, so Take only ever gets a
        // non-empty string.
        if (Stop > Pos && Take(Text.substr(Pos, Stop - Pos))) return true;
        Pos = Stop + 1;
    }
    return false;
}

bool EndsWith(const std::string& Text, const std::string& Tail) {
    // Text must be strictly longer than Tail, so a name equal to the tail does not count as lying
    // below it.
    return Text.size() > Tail.size() &&
           Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
}

// Host is the name as the address has it, lower case, without brackets.
bool Bypassed(const std::string& Host, const std::string& NoProxy) {
    return AnyItem(AsciiLower(NoProxy), ", ;\t", [&Host](std::string Entry) {
        if (Entry == "*") return true;
        if (Entry == "<local>")
            return Host.find('.') == std::string::npos && Host.find(':') == std::string::npos;
        if (Entry.compare(0, 2, "*.") == 0) return EndsWith(Host, Entry.substr(1)); // below only
        // Entry is never empty here because AnyItem skips empty items; dropping the dot makes
        // ".example.com" cover the host itself too.
        if (Entry[0] == '.') Entry.erase(0, 1);
        if (Entry.size() > 2 && Entry[0] == '[' && Entry.back() == ']')
            Entry = Entry.substr(1, Entry.size() - 2);
        return !Entry.empty() && (Host == Entry || EndsWith(Host, "." + Entry));
    });
}

std::string Environment(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value ? TrimBlanks(Value) : std::string();
}

std::string EnvironmentEither(const char* LowerName, const char* UpperName) {
    const char* Value = std::getenv(LowerName);
    // A lower-case variable that is set, even to an empty or blank value, hides the upper-case
    // one.
    return Value ? TrimBlanks(Value) : Environment(UpperName);
}

} // namespace

std::string ProxyForUrl(const TProxySettings& Settings, const std::string& Url) {
    THttpUrl Target;
    if (!ParseHttpUrl(Url, Target)) return std::string();
    const std::string& Proxy = Target.Scheme == "https" ? Settings.Https : Settings.Http;
    if (TrimBlanks(Proxy).empty()) return std::string();
    if (Bypassed(AsciiLower(LookupHost(Target)), Settings.NoProxy)) return std::string();
    std::string Address = TrimBlanks(Proxy);
    if (AsciiLower(Address.substr(0, 7)) == "http://") Address.erase(0, 7);
    const std::size_t Slash = Address.find('/');
    if (Slash != std::string::npos) Address.erase(Slash);
    const std::size_t At = Address.rfind('@'); // credentials are not sent
    if (At != std::string::npos) Address.erase(0, At + 1);
    return Address;
}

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
        // An item without "=" sets both schemes; items naming another scheme are ignored, and a
        // later item overrides an earlier one.
        if (Eq == std::string::npos) Settings.Http = Settings.Https = Item;
        if (Scheme == "http") Settings.Http = Item.substr(Eq + 1);
        if (Scheme == "https") Settings.Https = Item.substr(Eq + 1);
        // Returning false means every item is read.
        return false;
    });
    return Settings;
}
