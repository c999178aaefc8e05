/*
 * Checks the rules for matching a host against a server certificate's names. ParseIpLiteral turns
 * an IPv4 or IPv6 literal into its raw network-order bytes, and returns an empty string for
 * anything that is not an address. TlsDnsNameMatches compares a name with a name or wildcard
 * pattern. TlsHostMatches combines both: an IP host is matched through the certificate's address
 * entries and not through identical text among its DNS names. Bytes builds the expected raw
 * addresses.
 */
#include <gtest/gtest.h>

#include "platform/win32/TlsNames.h"

namespace {

// Each int becomes one char holding its low byte, so 255 gives the byte 0xFF.
std::string Bytes(std::initializer_list<int> Values) {
    std::string Out;
    for (int V : Values)
        Out += static_cast<char>(V);
    return Out;
}

TEST(TlsNames, IpLiterals) {
    const std::string Loopback6 = Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    // Worked case: 2001:DB8::ff00:42 has six written groups, so :: stands for two zero groups,
    // giving 20 01 0d b8, 8 zero bytes, ff 00 00 42. In 1:2:3:4:5:6:7:: it stands for one. Hex is
    // read case-insensitively, and an IPv4 tail fills the last four bytes. A zone suffix, a
    // trailing space, a five-digit group, two :: or a wrong group count all yield no address.
    const struct {
        const char* Host;
        std::string Want;
    } Cases[] = {
        {"127.0.0.1", Bytes({127, 0, 0, 1})},
        {"255.255.255.255", Bytes({255, 255, 255, 255})},
        {"::1", Loopback6},
        {"[::1]", Loopback6},
        {"0:0:0:0:0:0:0:1", Loopback6},
        {"::", std::string(16, '\0')},
        {"2001:DB8::ff00:42",
         Bytes({0x20, 1, 0xd, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0, 0, 0x42})},
        {"::ffff:10.0.0.1", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 1})},
        {"1:2:3:4:5:6:7::", Bytes({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0})},
        // Host names and broken literals are no addresses.
        {"localhost", ""},
        {"1.2.3", ""},
        {"1.2.3.4.5", ""},
        {"256.1.1.1", ""},
        {"1..2.3", ""},
        {"1.2.3.4 ", ""},
        {"1:2:3:4:5:6:7:8:9", ""},
        {"1:2:3:4:5:6:7", ""},
        {"1::2::3", ""},
        {":1", ""},
        {"12345::", ""},
        {"1.2.3.4::", ""},
        {"::1%eth0", ""},
        {"::g", ""},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(ParseIpLiteral(Case.Host), Case.Want) << Case.Host;
}

// Case and a trailing dot on the host are ignored. A wildcard matches only as the whole leftmost
// label, for exactly one non-empty label, and never with just one label after it. A literal * in
// the host does not match it, and two empty strings do not match.
TEST(TlsNames, DnsNamesAndWildcards) {
    const struct {
        const char* Host;
        const char* Pattern;
        bool Want;
    } Cases[] = {
        {"download.example.com", "download.example.com", true},
        {"Download.EXAMPLE.com", "download.example.COM", true},
        {"download.example.com.", "download.example.com", true},
        {"example.com", "download.example.com", false},
        {"a.example.com", "*.example.com", true},
        {"example.com", "*.example.com", false},     // the wildcard is one whole label
        {"a.b.example.com", "*.example.com", false}, // and only one
        {".example.com", "*.example.com", false},
        {"aexample.com", "*.example.com", false},
        {"a.com", "*.com", false},                  // never a whole top-level domain
        {"a.example.com", "a*.example.com", false}, // no partial-label wildcards
        {"a.example.com", "*.*.com", false},
        {"a.b.example.com", "a.*.example.com", false},
        {"*.example.com", "*.example.com", false},
        {"", "", false},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(TlsDnsNameMatches(Case.Host, Case.Pattern), Case.Want)
            << Case.Host << " against " << Case.Pattern;
}

TEST(TlsNames, AddressesMatchOnlyAddressNames) {
    const std::vector<std::string> Dns = {"localhost", "127.0.0.1", "*.example.com"};
    const std::vector<std::string> Ips = {Bytes({127, 0, 0, 1}),
                                          Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})};
    // The bracketed [::1] matches the 16-byte loopback entry, and the names match through the DNS
    // list, one of them through its wildcard.
    EXPECT_TRUE(TlsHostMatches("127.0.0.1", Dns, Ips));
    EXPECT_TRUE(TlsHostMatches("[::1]", Dns, Ips));
    EXPECT_TRUE(TlsHostMatches("localhost", Dns, Ips));
    EXPECT_TRUE(TlsHostMatches("a.example.com", Dns, Ips));
    // An address written as a DNS name in the certificate does not name that address.
    EXPECT_FALSE(TlsHostMatches("127.0.0.1", Dns, {}));
    EXPECT_FALSE(TlsHostMatches("127.0.0.2", Dns, Ips));
    EXPECT_FALSE(TlsHostMatches("::2", Dns, Ips));
    EXPECT_FALSE(TlsHostMatches("other.example", Dns, Ips));
}

} // namespace
