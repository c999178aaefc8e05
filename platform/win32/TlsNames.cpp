/*
 * Turns IP literals into raw bytes and decides whether a host matches a certificate's names.
 * TlsHostMatches first calls ParseIpLiteral: a non-empty result means the host is an address, and
 * only IpAddresses are compared. Otherwise each DNS name is tried through TlsDnsNameMatches, which
 * lowercases both sides and drops one trailing dot before comparing. The IPv4 and IPv6 parsers
 * return an empty string for anything malformed, and callers read that as "not an address".
 */
#include "platform/win32/TlsNames.h"

#include <cctype>

#include "platform/Text.h"

namespace {

std::vector<std::string> Split(const std::string& Text, char Delimiter) {
    std::vector<std::string> Parts;
    std::size_t From = 0;
    // Empty pieces are kept: "a..b" gives "a", "", "b", and an empty text gives one empty piece.
    for (std::size_t At; (At = Text.find(Delimiter, From)) != std::string::npos; From = At + 1)
        Parts.push_back(Text.substr(From, At - From));
    Parts.push_back(Text.substr(From));
    return Parts;
}

std::string ParseIpv4(const std::string& Text) {
    const std::vector<std::string> Parts = Split(Text, '.');
    if (Parts.size() != 4) return {};
    std::string Bytes;
    for (const std::string& Part : Parts) {
        std::int64_t Value = 0;
        if (Part.size() > 3 || !ParseInt(Part, Value) || Value > 255) return {};
        Bytes += static_cast<char>(Value);
    }
    return Bytes;
}

// Groups of one to four hex digits between colons; the last may be a dotted IPv4 address.
bool ParseIpv6Groups(const std::string& Text, std::string& Bytes) {
    // An empty side of "::", as in "::1", adds no bytes.
    if (Text.empty()) return true;
    const std::vector<std::string> Groups = Split(Text, ':');
    for (std::size_t I = 0; I < Groups.size(); ++I) {
        const std::string& Group = Groups[I];
        if (I + 1 == Groups.size() && Group.find('.') != std::string::npos) {
            const std::string V4 = ParseIpv4(Group);
            Bytes += V4;
            return !V4.empty();
        }
        std::int64_t Value = 0;
        // Each group adds two bytes, high byte first: "db8" gives 0D B8.
        if (Group.size() > 4 || !ParseInt(Group, Value, 16)) return false;
        Bytes += static_cast<char>(Value >> 8);
        Bytes += static_cast<char>(Value & 0xFF);
    }
    return true;
}

std::string ParseIpv6(const std::string& Text) {
    const std::size_t Gap = Text.find("::");
    if (Gap != std::string::npos && Text.find("::", Gap + 1) != std::string::npos) return {};
    std::string Head, Tail;
    if (Gap == std::string::npos) {
        // Without "::" there must be exactly 16 bytes, that is eight groups, or six groups and an
        // IPv4 tail.
        if (!ParseIpv6Groups(Text, Head) || Head.size() != 16) return {};
        return Head;
    }
    // "::" stands for at least one group of zeros; an IPv4 tail comes last only.
    if (Text.find('.') < Gap || !ParseIpv6Groups(Text.substr(0, Gap), Head) ||
        !ParseIpv6Groups(Text.substr(Gap + 2), Tail) || Head.size() + Tail.size() > 14)
        return {};
    return Head + std::string(16 - Head.size() - Tail.size(), '\0') + Tail;
}

// "example.com." and "example.com" are the same name.
std::string Canonical(const std::string& Name) {
    std::string Out = AsciiLower(Name);
    if (!Out.empty() && Out.back() == '.') Out.pop_back();
    return Out;
}

} // namespace

std::string ParseIpLiteral(const std::string& Host) {
    std::string Text = Host;
    if (Text.size() > 2 && Text.front() == '[' && Text.back() == ']')
        Text = Text.substr(1, Text.size() - 2);
    // A colon means IPv6, because neither an IPv4 literal nor a bracket-stripped host name
    // contains one.
    return Text.find(':') != std::string::npos ? ParseIpv6(Text) : ParseIpv4(Text);
}

bool TlsDnsNameMatches(const std::string& Host, const std::string& Pattern) {
    const std::string Name = Canonical(Host);
    const std::string Want = Canonical(Pattern);
    // A '*' in the requested host itself never matches.
    if (Name.empty() || Want.empty() || Name.find('*') != std::string::npos) return false;
    if (Want.compare(0, 2, "*.") != 0) return Name == Want;
    // A wildcard over a public suffix ("*.com") would name half the internet.
    const std::string Parent = Want.substr(2);
    // The part after "*." must hold a dot and no further '*': "*.com" fails, while "*.example.com"
    // goes on.
    if (Parent.find('.') == std::string::npos || Parent.find('*') != std::string::npos)
        return false;
    const std::size_t Dot = Name.find('.');
    // "a.example.com" gives Dot 1 and the rest "example.com", a match; "a.b.example.com" leaves
    // "b.example.com" and fails. Dot > 0 rejects ".example.com".
    return Dot != std::string::npos && Dot > 0 && Name.substr(Dot + 1) == Parent;
}

bool TlsHostMatches(const std::string& Host, const std::vector<std::string>& DnsNames,
                    const std::vector<std::string>& IpAddresses) {
    const std::string Address = ParseIpLiteral(Host);
    if (!Address.empty()) {
        for (const std::string& Ip : IpAddresses)
            if (Ip == Address) return true;
        return false;
    }
    for (const std::string& Pattern : DnsNames)
        if (TlsDnsNameMatches(Host, Pattern)) return true;
    return false;
}
