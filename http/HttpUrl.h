#pragma once
// Addresses as the HTTP client needs them: split into scheme, host, port and path,
// redirect targets resolved against the address that produced them, and the path made
// safe to put on a request line.

#include <cstdint>
#include <string>

struct THttpUrl {
    std::string Scheme;      // lower case, without "://"
    std::string Host;        // as written; an IPv6 literal keeps its brackets
    std::uint16_t Port = 80; // when the address names none: 443 for https, else 80
    std::string Path;        // everything after host and port, query included; "/" when empty
};

// False when Url has no "scheme://", no host, a host with characters that cannot be in a
// host name, or a port that is not 1 to 65535. Credentials before "@" are dropped and a
// fragment is not part of Path.
bool ParseHttpUrl(const std::string& Url, THttpUrl& Out);

// The host name to look up: without the brackets of an IPv6 literal.
std::string LookupHost(const THttpUrl& Url);
// Whether the host is a numeric address (IPv4 digits and dots, or an IPv6 literal), which
// needs no name lookup.
bool IsAddressLiteral(const THttpUrl& Url);
// The "Host" header value: the host, with ":" and the port when the port is not the
// scheme's own (443 for https, 80 for anything else).
std::string HostHeader(const THttpUrl& Url);

// Resolves a "Location" value against the absolute address Base: absolute addresses
// (any scheme), "//host/..." , "/path", "?query" and relative paths with dot segments.
std::string ResolveUrl(const std::string& Base, const std::string& Target);

// Percent-encodes every byte that must not travel raw on a request line: control
// characters, blanks, DEL and bytes above 0x7F. A path taken from a server's "Location"
// can therefore never split the request or add a header.
std::string EncodeRequestPath(const std::string& Path);

// The document name of an address: the path without its query and fragment; "document.htm" when
// that is empty or ends in "/", else its last segment cut to 255 characters. The name becomes a
// file name, so characters that a file name cannot hold or that would leave the folder
// (path delimiters, ":", control characters) become "_", and "." or ".." give
// "document.htm".
std::string DocNameOfUrl(const std::string& Url);
// The document name a Content-Disposition header value gives: its "filename*" parameter
// (RFC 5987: a charset, UTF-8 or ISO-8859-1, and percent-encoded bytes) before its
// "filename", with any folder part dropped and made safe as DocNameOfUrl makes a segment;
// empty when the value names no usable file.
std::string DocNameOfDisposition(const std::string& Value);
