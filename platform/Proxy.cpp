#include "platform/Proxy.h"

#include <cstdlib>
#include <vector>

#include "platform/HttpUrl.h"
#include "platform/Text.h"

namespace {

std::string Lower(std::string Text) {
    for (char& C : Text)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return Text;
}

std::vector<std::string> SplitList(const std::string& Text, const char* Separators) {
    std::vector<std::string> Items;
    std::string Item;
    for (char C : Text + Separators[0]) {
        if (std::string(Separators).find(C) == std::string::npos) {
            Item += C;
            continue;
        }
        if (!Item.empty()) Items.push_back(Item);
        Item.clear();
    }
    return Items;
}

bool EndsWith(const std::string& Text, const std::string& Tail) {
    return Text.size() > Tail.size() &&
           Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
}

// Host is the name as the address has it, lower case, without brackets.
bool Bypassed(const std::string& Host, const std::string& NoProxy) {
    for (std::string Entry : SplitList(Lower(NoProxy), ", ;\t")) {
        if (Entry == "*") return true;
        if (Entry == "<local>") {
            if (Host.find('.') == std::string::npos && Host.find(':') == std::string::npos)
                return true;
            continue;
        }
        if (Entry.compare(0, 2, "*.") == 0) { // the names below only
            if (EndsWith(Host, Entry.substr(1))) return true;
            continue;
        }
        if (Entry[0] == '.') Entry.erase(0, 1);
        if (Entry.size() > 2 && Entry[0] == '[' && Entry.back() == ']')
            Entry = Entry.substr(1, Entry.size() - 2);
        if (!Entry.empty() && (Host == Entry || EndsWith(Host, "." + Entry))) return true;
    }
    return false;
}

std::string Environment(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value ? TrimBlanks(Value) : std::string();
}

std::string EnvironmentEither(const char* LowerName, const char* UpperName) {
    const char* Value = std::getenv(LowerName);
    return Value ? TrimBlanks(Value) : Environment(UpperName);
}

} // namespace

std::string ProxyForUrl(const TProxySettings& Settings, const std::string& Url) {
    THttpUrl Target;
    if (!ParseHttpUrl(Url, Target)) return std::string();
    const std::string& Proxy = Target.Scheme == "https" ? Settings.Https : Settings.Http;
    if (TrimBlanks(Proxy).empty()) return std::string();
    if (Bypassed(Lower(LookupHost(Target)), Settings.NoProxy)) return std::string();
    std::string Address = TrimBlanks(Proxy);
    if (Lower(Address.substr(0, 7)) == "http://") Address.erase(0, 7);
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
    for (const std::string& Item : SplitList(Proxy, "; \t")) {
        const std::size_t Eq = Item.find('=');
        if (Eq == std::string::npos) {
            Settings.Http = Settings.Https = Item;
            continue;
        }
        const std::string Scheme = Lower(Item.substr(0, Eq));
        if (Scheme == "http") Settings.Http = Item.substr(Eq + 1);
        if (Scheme == "https") Settings.Https = Item.substr(Eq + 1);
    }
    return Settings;
}
