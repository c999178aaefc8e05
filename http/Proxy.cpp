/*
 * Picks the proxy for one request: the https setting for https addresses and the http setting for
 * any other scheme, cut down to "host:port". An empty answer, which means a direct connection,
 * comes back when the address does not parse, when the chosen setting is blank, or when the host
 * matches an entry of the no-proxy list.
 */
#include "http/Proxy.h"

#include "http/HttpUrl.h"
#include "platform/Text.h"

namespace {

bool EndsWith(const std::string& Text, const std::string& Tail) {
    // Text must be strictly longer than Tail, so a string equal to Tail does not count as ending
    // with it.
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
        // A leading dot is dropped, so ".example.com" matches the host itself and every name below
        // it.
        if (Entry[0] == '.') Entry.erase(0, 1);
        if (Entry.size() > 2 && Entry[0] == '[' && Entry.back() == ']')
            Entry = Entry.substr(1, Entry.size() - 2);
        return !Entry.empty() && (Host == Entry || EndsWith(Host, "." + Entry));
    });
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
