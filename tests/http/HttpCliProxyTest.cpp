// THttpCli through an HTTP proxy: the test server's proxy in front of the test server, and
// the choice of proxy by address.

#include <gtest/gtest.h>

#include <string>

#include "LoopHelpers.h"
#include "TestHttpServer.h"
#include "TestProxy.h"
#include "http/HttpCli.h"
#include "http/Proxy.h"
#include "platform/Application.h"

namespace {

// What one Get saw. ErrCode 0xFFFF and Status -1 stay as they are if the request never reports its
// end.
struct TOutcome {
    bool Done = false;
    std::uint16_t ErrCode = 0xFFFF;
    int Status = -1;
    std::string Body;
};

// Three local servers: Origin holds the file, ProxyServer forwards what it gets, and AuthProxy
// answers with 407, as the failure cases show. All tests reuse one client, Cli.
class HttpCliProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs the loop's pending messages first, so nothing left queued runs while this test's
        // servers are being set up.
        Application().ProcessMessages();
        Origin.ServeFile("/file.bin", File());
        ProxyServer.HandleAll(TestProxyHandler());
        AuthProxy.HandleAll(TestProxyHandler(true));
    }

    static TTestFile File() {
        TTestFile F;
        // 50000 'p' bytes and then "end", 50003 in all, so a body cut short misses its tail and
        // fails the equality checks.
        F.Content = std::string(50000, 'p') + "end";
        return F;
    }
    static std::string At(const TTestHttpServer& Server) {
        // The host:port form serves as the proxy setting, the expected Host header and the address
        // in error texts.
        return "127.0.0.1:" + std::to_string(Server.Port());
    }

    // Each call replaces the client's settings and handlers, so one Cli serves a whole table of
    // cases. The handlers write into Out, and the loop runs for up to 20000 ms until the end is
    // reported.
    TOutcome Get(const std::string& Url, const TProxySettings& Proxy) {
        TOutcome Out;
        Cli.URL = Url;
        Cli.Agent = "proxy-test";
        Cli.Proxy = Proxy;
        Cli.OnDocData = [&](THttpCli*, const void* B, int Len) {
            Out.Body.append(static_cast<const char*>(B), static_cast<std::size_t>(Len));
        };
        Cli.OnRequestDone = [&](THttpCli* Sender, THttpRequest, std::uint16_t E) {
            Out.Done = true;
            Out.ErrCode = E;
            // Read at the moment of the end, because a later request on the same client changes
            // it.
            Out.Status = Sender->StatusCode();
        };
        EXPECT_TRUE(Cli.GetASync());
        EXPECT_TRUE(RunLoopUntil([&] { return Out.Done; }, 20000));
        return Out;
    }

    TTestHttpServer Origin;
    TTestHttpServer ProxyServer;
    TTestHttpServer AuthProxy;
    THttpCli Cli;
};

TEST_F(HttpCliProxyTest, PlainHttpGoesToTheProxyWithTheWholeAddress) {
    // The settings are given in the order Http, Https, NoProxy, which is the order
    // ProxyFromSystemText's checks confirm below.
    const TOutcome Out = Get(Origin.Url("/file.bin?x=1"), {At(ProxyServer), "", ""});
    EXPECT_EQ(Out.ErrCode, httperrNone) << Cli.ErrorText();
    EXPECT_EQ(Out.Status, 200);
    EXPECT_EQ(Out.Body, File().Content);
    ASSERT_EQ(ProxyServer.Requests().size(), 1u);
    const TTestRequest Seen = ProxyServer.Requests()[0];
    EXPECT_EQ(Seen.Method, "GET");
    // A proxy gets the absolute address, query included, not just the path.
    EXPECT_EQ(Seen.Target, Origin.Url("/file.bin?x=1"));
    // Host names the origin, not the proxy the connection goes to.
    EXPECT_EQ(Seen.Header("Host"), At(Origin));
    // The origin gets the request as the proxy passes it on: in origin form.
    ASSERT_EQ(Origin.Requests().size(), 1u);
    EXPECT_EQ(Origin.Requests()[0].Target, "/file.bin?x=1");
}

TEST_F(HttpCliProxyTest, ARedirectIsFollowedThroughTheProxyToo) {
    Origin.Redirect("/old", 302, "/file.bin");
    const TOutcome Out = Get(Origin.Url("/old"), {At(ProxyServer), "", ""});
    EXPECT_EQ(Out.Body, File().Content);
    // Both hops go through the proxy; the second carries the redirect target made absolute.
    ASSERT_EQ(ProxyServer.Requests().size(), 2u);
    EXPECT_EQ(ProxyServer.Requests()[1].Target, Origin.Url("/file.bin"));
}

TEST_F(HttpCliProxyTest, FailuresOfTheProxyNameTheProxyAndTheReason) {
    TTestHttpServer Gone;
    // The port is taken while the server runs and nobody listens on it once the server stops.
    const std::string GoneAt = At(Gone);
    Gone.Stop();
    // A marker rather than a real code: a refused connection's number differs by platform, so that
    // case only checks the code is not httperrNone.
    const std::uint16_t SocketError = 0xFFFF;
    // An https address to a plain server: every case ends before TLS would begin.
    const std::string Https = "https://" + At(Origin) + "/file.bin";
    // Only a 407 to a plain request is a normal answer, with its own status. A failure of CONNECT,
    // of the connect itself or of the address ends with status 404 and a reason naming the proxy.
    const struct {
        const char* Name;
        std::string Url;
        TProxySettings Proxy;
        std::uint16_t ErrCode;
        int Status;
        std::string Reason;
    } Cases[] = {
        {"407 to a plain request",
         Origin.Url("/file.bin"),
         {At(AuthProxy), "", ""},
         httperrNone,
         407,
         "the proxy " + At(AuthProxy) +
             " asks for a user name and password (407 Proxy Authentication Required)"},
        {"407 to CONNECT",
         Https,
         {"", At(AuthProxy), ""},
         httperrProxy,
         404,
         "the proxy " + At(AuthProxy) +
             " asks for a user name and password (407 Proxy Authentication Required)"},
        {"tunnel refused",
         "https://example.invalid/x",
         {"", At(ProxyServer), ""},
         httperrProxy,
         404,
         "the proxy " + At(ProxyServer) +
             " refused the tunnel to example.invalid:443 (502 Bad Gateway)"},
        {"no proxy listening",
         Origin.Url("/file.bin"),
         {GoneAt, "", ""},
         SocketError,
         404,
         "cannot connect to proxy " + GoneAt + ": connection refused"},
        {"unusable proxy address",
         Origin.Url("/file.bin"),
         {"127.0.0.1:99999", "", ""},
         httperrBadUrl,
         404,
         "not a usable proxy address: 127.0.0.1:99999"},
    };
    // The same client runs every case in turn, so ErrorText must describe only the latest failure.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TOutcome Out = Get(C.Url, C.Proxy);
        if (C.ErrCode == SocketError) {
            EXPECT_NE(Out.ErrCode, httperrNone); // the platform's code for a refusal
        } else {
            EXPECT_EQ(Out.ErrCode, C.ErrCode);
        }
        EXPECT_EQ(Out.Status, C.Status);
        EXPECT_EQ(Cli.ErrorText(), C.Reason);
    }
    EXPECT_TRUE(Origin.Requests().empty()); // nothing got past a proxy that refused
}

TEST_F(HttpCliProxyTest, HostsInNoProxyAreReachedDirectly) {
    TTestHttpServer Gone;
    const std::string GoneAt = At(Gone);
    Gone.Stop();
    const TOutcome Out = Get(Origin.Url("/file.bin"), {GoneAt, GoneAt, "example.com, 127.0.0.1"});
    EXPECT_EQ(Out.ErrCode, httperrNone) << Cli.ErrorText();
    EXPECT_EQ(Out.Body, File().Content);
}

// The end of the stream before the proxy's answer to CONNECT is whole ends the request as
// the proxy's failure: it is not the origin's answer, nor a TLS handshake that broke off.
TEST_F(HttpCliProxyTest, AProxyThatEndsBeforeItsAnswerToConnectIsNamed) {
    // Each raw peer plays the proxy, and the CONNECT it receives is never answered in full.
    const struct {
        const char* Name;
        TTestRawHandler Peer;
        const char* Reason;
    } Cases[] = {
        {"closed without an answer", [](TTestConnection& C) { C.Receive(64 * 1024); },
         "closed the connection instead of opening a tunnel"},
        {"closed inside its answer",
         [](TTestConnection& C) {
             // Reads the CONNECT request first, so the close comes after it and not before it was
             // sent.
             C.Receive(64 * 1024);
             // A success status line but no blank line, so the head never ends.
             C.Send("HTTP/1.1 200 Connection established\r\nVia: p");
         },
         "closed the connection instead of opening a tunnel"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTestHttpServer Proxy;
        Proxy.HandleRaw(C.Peer);
        const TOutcome Out = Get("https://" + At(Origin) + "/file.bin", {"", At(Proxy), ""});
        EXPECT_EQ(Out.ErrCode, httperrProxy);
        EXPECT_EQ(Out.Status, 404);
        EXPECT_EQ(Cli.ErrorText(), "the proxy " + At(Proxy) + " " + C.Reason);
        // No handshake was tried, so no TLS failure may be recorded.
        EXPECT_EQ(Cli.TlsFailure(), TTlsFailure::None);
    }
    EXPECT_TRUE(Origin.Requests().empty());
}

// In these cases a setting's scheme, credentials and trailing slash are dropped, leaving
// host:port. An https address has no fallback to the http proxy. Exemptions match whole name
// labels, ignore case and port, and match ::1 without its brackets. "*.example" does not cover the
// bare "example" host, "*" covers every host, "<local>" covers names without a dot, and an address
// that cannot be parsed gets no proxy.
TEST(ProxyForUrl, PicksTheSchemesProxyUnlessTheHostIsExempt) {
    const struct {
        const char* Url;
        TProxySettings Settings;
        const char* Expected;
    } Cases[] = {
        {"http://a.example/x", {"http://p:3128/", "q:8080", ""}, "p:3128"},
        {"https://a.example/x", {"p:3128", "http://user:pw@q:8080", ""}, "q:8080"},
        {"https://a.example/x", {"p:3128", "", ""}, ""},
        {"http://a.example/x", {"p:1", "", "ample"}, "p:1"}, // whole names only
        {"http://a.example/x", {"p:1", "", "other.org, example"}, ""},
        {"http://example/x", {"p:1", "", ".example"}, ""},
        {"http://A.Example:81/x", {"p:1", "", "a.example"}, ""},
        {"http://example/x", {"p:1", "", "*.example"}, "p:1"},
        {"http://b.example/x", {"p:1", "", "*.example"}, ""},
        {"http://b.example/x", {"p:1", "", "*"}, ""},
        {"http://intranet/x", {"p:1", "", "<local>"}, ""},
        {"http://a.example/x", {"p:1", "", "<local>"}, "p:1"},
        {"http://[::1]:8/x", {"p:1", "", "::1"}, ""},
        {"http://notexample/x", {"p:1", "", "example"}, "p:1"},
        {"not an address", {"p:1", "p:1", ""}, ""},
    };
    for (const auto& C : Cases) {
        // The trace shows the address and exemption list behind a failing expectation.
        SCOPED_TRACE(std::string(C.Url) + " no_proxy=" + C.Settings.NoProxy);
        EXPECT_EQ(ProxyForUrl(C.Settings, C.Url), C.Expected);
    }
}

TEST(ProxyFromSystemText, ReadsOneProxyForAllOrOnePerScheme) {
    // A value without "scheme=" applies to both schemes, and the exemption list is separated by
    // semicolons.
    const TProxySettings All = ProxyFromSystemText("p:8080", "<local>;*.corp");
    EXPECT_EQ(All.Http, "p:8080");
    EXPECT_EQ(All.Https, "p:8080");
    EXPECT_EQ(ProxyForUrl(All, "http://intranet/"), "");
    EXPECT_EQ(ProxyForUrl(All, "https://x.corp/"), "");
    EXPECT_EQ(ProxyForUrl(All, "https://x.org/"), "p:8080");
    // The ftp entry fills neither the http nor the https setting.
    const TProxySettings Each = ProxyFromSystemText("ftp=f:21;http=h:80;https=s:443", "");
    EXPECT_EQ(Each.Http, "h:80");
    EXPECT_EQ(Each.Https, "s:443");
}

} // namespace
