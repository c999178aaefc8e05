#pragma once
// Whether a server certificate names the host that was asked for. The system's own check
// cannot be relied on (it misses IP-address names on some systems), so the rules live here:
// an address literal matches only the certificate's IP-address names, byte for byte; a
// host name matches a DNS name without regard to case, and a wildcard stands for exactly
// one whole left-most label ("*.example.com" names "a.example.com", neither
// "example.com" nor "a.b.example.com").

#include <string>
#include <vector>

// The 4 or 16 bytes of an IPv4 or IPv6 literal (brackets allowed); empty for a host name.
std::string ParseIpLiteral(const std::string& Host);

bool TlsDnsNameMatches(const std::string& Host, const std::string& Pattern);

// DnsNames as written in the certificate; IpAddresses as their raw 4 or 16 bytes.
bool TlsHostMatches(const std::string& Host, const std::vector<std::string>& DnsNames,
                    const std::vector<std::string>& IpAddresses);
