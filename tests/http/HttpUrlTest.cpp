/*
 * Tests the URL helpers of http/HttpUrl.h: parsing into scheme, host, port and path, the Host
 * header, resolving redirect targets, encoding the request path, and the download file name taken
 * from a URL or a Content-Disposition value. Most tests are tables of input and expected output,
 * and each failure is reported with its input through SCOPED_TRACE or a streamed message. The name
 * tests expect a name that stays inside the download folder: folder parts, reserved characters and
 * Windows device names are removed or changed.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/HttpUrl.h"

namespace {

TEST(HttpUrl, ParsesWhatARequestNeeds) {
    struct {
        const char* Url;
        const char* Scheme;
        const char* Host;
        int Port;
        const char* Path;
        const char* HostHeader;
    } const Cases[] = {
        {"http://example.com", "http", "example.com", 80, "/", "example.com"},
        {"http://example.com/", "http", "example.com", 80, "/", "example.com"},
        {"HTTP://Example.com:8080/a/b.exe?x=1&y=2", "http", "Example.com", 8080, "/a/b.exe?x=1&y=2",
         "Example.com:8080"},
        {"http://host?q", "http", "host", 80, "/?q", "host"},
        {"http://user:pw@host:81/p#frag", "http", "host", 81, "/p", "host:81"},
        {"http://[::1]:8000/x", "http", "[::1]", 8000, "/x", "[::1]:8000"},
        {"https://host/x", "https", "host", 443, "/x", "host"},
        {"HttpS://host:443/x", "https", "host", 443, "/x", "host"},
        {"https://host:80/x", "https", "host", 80, "/x", "host:80"},
        {"https://[::1]/", "https", "[::1]", 443, "/", "[::1]"},
        {"ftp://host:21/x", "ftp", "host", 21, "/x", "host:21"},
    };
    // SCOPED_TRACE ties every failed expectation inside the loop to the URL of its case.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Url);
        THttpUrl Url;
        ASSERT_TRUE(ParseHttpUrl(C.Url, Url));
        EXPECT_EQ(Url.Scheme, C.Scheme);
        EXPECT_EQ(Url.Host, C.Host);
        EXPECT_EQ(Url.Port, C.Port);
        EXPECT_EQ(Url.Path, C.Path);
        EXPECT_EQ(HostHeader(Url), C.HostHeader);
    }
    // A bracketed IPv6 host keeps its brackets in Host, which is what the Host header needs.
    // LookupHost gives the bare "::1" for name resolution.
    THttpUrl V6;
    ASSERT_TRUE(ParseHttpUrl("http://[::1]/", V6));
    EXPECT_EQ(LookupHost(V6), "::1");
    EXPECT_TRUE(IsAddressLiteral(V6));
    // A dotted quad counts as an address literal, and a name does not, even one that starts with a
    // digit, like "1.example".
    for (const auto& [Text, Literal] :
         {std::make_pair("http://127.0.0.1:81/", true), std::make_pair("http://localhost/", false),
          std::make_pair("http://1.example/", false)}) {
        THttpUrl Url;
        ASSERT_TRUE(ParseHttpUrl(Text, Url));
        EXPECT_EQ(IsAddressLiteral(Url), Literal) << Text;
    }
}

// Each input must be refused: no scheme, an empty host, port 0, a port above 65535, a port that is
// not a number, a blank, raw or percent-encoded CR/LF in the host, an unclosed bracket, or a
// backslash.
TEST(HttpUrl, RefusesAddressesThatCannotBeRequested) {
    for (const char* Bad :
         {"", "example.com/x", "http://", "http:///path", "http://host:0/", "http://host:65536/",
          "http://host:8a/", "http://ho st/", "http://host\r\nX-Evil: 1/", "http://h%0d%0a/",
          "http://[::1/", "http://a\\b/"}) {
        THttpUrl Url;
        EXPECT_FALSE(ParseHttpUrl(Bad, Url)) << Bad;
    }
    THttpUrl Url;
    EXPECT_FALSE(ParseHttpUrl(std::string("http://ho\0st/", 13), Url));
}

TEST(HttpUrl, ResolvesRedirectTargetsAgainstTheirBase) {
    struct {
        const char* Base;
        const char* Target;
        const char* Expected;
    } const Cases[] = {
        {"http://a.com/dir/file?x", "http://b.com:81/new", "http://b.com:81/new"},
        {"http://a.com/dir/file", "HTTPS://b.com/", "HTTPS://b.com/"},
        {"http://a.com:8080/dir/file", "//c.com/x", "http://c.com/x"},
        {"http://a.com:8080/dir/file", "/root.exe", "http://a.com:8080/root.exe"},
        {"http://a.com/dir/file", "other.exe", "http://a.com/dir/other.exe"},
        {"http://a.com/dir/sub/file", "../up.exe?v=1", "http://a.com/dir/up.exe?v=1"},
        {"http://a.com/dir/file", "./same/", "http://a.com/dir/same/"},
        {"http://a.com/d/file", "../../../../x", "http://a.com/x"},
        {"http://a.com", "x.exe", "http://a.com/x.exe"},
        {"http://a.com/dir/file?old", "?new", "http://a.com/dir/file?new"},
        {"http://a.com/dir/file", "  /trimmed  ", "http://a.com/trimmed"},
        {"http://a.com/dir/file#f", "", "http://a.com/dir/file"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(ResolveUrl(C.Base, C.Target), C.Expected) << C.Base << " + " << C.Target;
}

// Bytes that could end or split the request line are percent-encoded in uppercase hex: blank, CR,
// LF, DEL, NUL and tab. Reserved characters and existing escapes such as "%41" are left alone, so
// an escape is not encoded twice.
TEST(HttpUrl, RequestPathNeverCarriesControlCharactersOrBlanks) {
    EXPECT_EQ(EncodeRequestPath("/a/b.exe?x=1&y=%41"), "/a/b.exe?x=1&y=%41");
    EXPECT_EQ(EncodeRequestPath("/a b\r\nHost: evil\x7f"), "/a%20b%0D%0AHost:%20evil%7F");
    EXPECT_EQ(EncodeRequestPath(std::string("/\0\t", 3)), "/%00%09");
    // Each byte above 0x7F is escaped on its own, so one three-byte UTF-8 character becomes three
    // escapes.
    EXPECT_EQ(EncodeRequestPath("/\xe4\xb8\xad.exe"), "/%E4%B8%AD.exe");
}

// The name is the last path segment with query and fragment removed, and a slash inside them does
// not count as a path separator. An empty last segment, or no path at all, gives "document.htm".
// Percent escapes stay undecoded ("a%20b.exe"), and a name longer than 255 is cut to 255.
TEST(HttpUrl, DocNameFollowsTheRule) {
    struct {
        std::string Url;
        std::string Expected;
    } const Cases[] = {
        {"http://h/dl/setup.exe", "setup.exe"},
        {"http://h/dl/setup.exe?id=7", "setup.exe"},
        {"http://h/dl/setup.exe?next=/a/b", "setup.exe"},
        {"http://h/dl/", "document.htm"},
        {"http://h/", "document.htm"},
        {"http://h", "document.htm"},
        {"http://h:8080", "document.htm"},
        {"http://h?x=/y.exe", "document.htm"},
        {"http://h/a%20b.exe", "a%20b.exe"},
        {"http://h/dl/setup.exe#sha256=00", "setup.exe"},
        {"http://h/dl/setup.exe?v=1#part/2.exe", "setup.exe"},
        {"http://h#x/y.exe", "document.htm"},
        {"http://h/" + std::string(300, 'n'), std::string(255, 'n')},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(DocNameOfUrl(C.Url), C.Expected) << C.Url;
    // 255 characters, not bytes: a name of two-byte characters keeps whole characters.
    std::string Wide;
    for (int I = 0; I < 300; ++I)
        Wide += "\xc3\xa9";
    // 300 two-byte characters make 600 bytes. Keeping 255 characters means 510 bytes, while a cut
    // at byte 255 would split a character in half.
    EXPECT_EQ(DocNameOfUrl("http://h/" + Wide), Wide.substr(0, 510));
}

// The name a server gives in Content-Disposition: the extended form first, decoded; the
// plain one otherwise; a folder part dropped and the rest made safe; empty when unusable.
TEST(HttpUrl, DocNameOfDispositionPrefersTheExtendedFormAndStaysInTheFolder) {
    // An escaped quote inside a quoted value becomes "_" ("a \"b\".exe" gives "a _b_.exe"), and
    // the parameter name matches in any case. ISO-8859-1 is recoded to UTF-8 (%E9 gives C3 A9). An
    // unsupported charset or a broken escape falls back to the plain filename. A lone "..", a bare
    // "attachment" and a "name" parameter all give an empty result.
    const struct {
        std::string Value, Expected;
    } Cases[] = {
        {"attachment; filename=\"setup.exe\"", "setup.exe"},
        {"attachment; filename=setup.msi", "setup.msi"},
        {"attachment;filename = \"a \\\"b\\\".exe\" ; size=3", "a _b_.exe"},
        {"attachment; filename=\"plain.exe\"; filename*=UTF-8''%E7%BB%84%E4%BB%B6.exe",
         "\xe7\xbb\x84\xe4\xbb\xb6.exe"},
        {"attachment; FILENAME*=utf-8'zh'%E7%BB%84.msi; filename=\"x.msi\"", "\xe7\xbb\x84.msi"},
        {"attachment; filename*=iso-8859-1'en'%E9t%E9.exe", "\xc3\xa9t\xc3\xa9.exe"},
        {"attachment; filename*=koi8-r''%C1.exe; filename=\"fallback.exe\"", "fallback.exe"},
        {"attachment; filename*=UTF-8''%E7%B; filename=\"broken.exe\"", "broken.exe"},
        // A backslash in a quoted string escapes the next character: a Windows path is
        // written with doubled ones.
        {"attachment; filename=\"..\\\\..\\\\Windows\\\\evil.exe\"", "evil.exe"},
        {"attachment; filename*=UTF-8''..%5C..%5Cevil.exe", "evil.exe"},
        {"attachment; filename=\"/etc/passwd\"", "passwd"},
        {"attachment; filename=\"..\"", ""},
        {"attachment; filename=\"CON\"", "_CON"},
        {"attachment; filename=\"a:b|c.exe\"", "a_b_c.exe"},
        {"attachment", ""},
        {"inline; name=\"x.exe\"", ""},
        {"", ""},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(DocNameOfDisposition(C.Value), C.Expected) << C.Value;
}

// "." and ".." segments, and a name made only of dots, give "document.htm". Trailing dots and
// blanks are stripped ("name. . " gives "name"), while "%20" stays as three plain characters. CON,
// NUL, COMn and LPTn get a "_" in front, in any case and with an extension, but COM10 is left as
// it is.
TEST(HttpUrl, DocNameCannotLeaveTheFolder) {
    // The name becomes a file name in the download folder.
    EXPECT_EQ(DocNameOfUrl("http://h/.."), "document.htm");
    EXPECT_EQ(DocNameOfUrl("http://h/a/."), "document.htm");
    // In a URL a backslash is not a folder separator, unlike the Content-Disposition case above.
    // Each backslash becomes "_", and the whole text stays one name inside the folder.
    EXPECT_EQ(DocNameOfUrl("http://h/..\\..\\evil.exe"), ".._.._evil.exe");
    EXPECT_EQ(DocNameOfUrl("http://h/c:evil.exe"), "c_evil.exe");
    // Each reserved byte becomes its own "_", so "\r\n" gives "__" and `|<>*"` gives five.
    EXPECT_EQ(DocNameOfUrl("http://h/a\r\nb|<>*\".exe"), "a__b_____.exe");
    const std::pair<const char*, const char*> Cases[] = {
        {"http://h/name.%20.", "name.%20"},      {"http://h/name. . ", "name"},
        {"http://h/...", "document.htm"},        {"http://h/CON", "_CON"},
        {"http://h/nul.txt", "_nul.txt"},        {"http://h/COM1.exe", "_COM1.exe"},
        {"http://h/COM10.exe", "COM10.exe"},     {"http://h/lpt9", "_lpt9"},
        {"http://h/组件<1>.exe", "组件_1_.exe"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(DocNameOfUrl(C.first), C.second) << C.first;
}

} // namespace
