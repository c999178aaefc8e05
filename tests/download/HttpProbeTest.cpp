/*
 * Drives the HTTP probe against a local test server and checks what it reports: status, final URL,
 * size and file name for a table of routes, the failure kind and whether a server answered, that
 * it keeps the event loop running while it waits, the parallel probing of several mirrors with
 * TProbeAll, and the asynchronous Begin. The last test checks how TakeSha256Pins pulls sha256
 * fragments off a list of addresses. Each fixture test gets its own TTestHttpServer and registers
 * the routes it needs; a path with no route answers 404.
 */
#include <gtest/gtest.h>

#include <string>

#include "LoopHelpers.h"
#include "TestHttpServer.h"
#include "download/HttpDownload.h"
#include "download/ProbeAll.h"
#include "download/Sha256Pin.h"
#include "platform/Application.h"

namespace {

// Every part of the answer is assigned: nothing preset survives a probe.
THttpFileInfo Probe(const std::string& Url) {
    // The presets match no expected value in any case, so a field that Ask leaves untouched shows
    // up as a mismatch rather than passing by chance.
    THttpFileInfo P;
    P.Status = -1;
    P.RealURL = "preset url";
    P.FileSize = 777;
    P.DocName = "preset.name";
    // Ask must return the same status it stores in the answer.
    const int Status = THttpProbe().Ask(Url, P);
    EXPECT_EQ(Status, P.Status);
    return P;
}

class HttpProbeTest : public ::testing::Test {
protected:
    TTestHttpServer Server;
};

TEST_F(HttpProbeTest, ResultsAndFailuresAsTheTableSays) {
    const std::string Port = std::to_string(Server.Port());
    Server.ServeFile("/dl/setup.exe", {std::string(12345, 's')});
    Server.ServeFile("/", {"<html></html>"});
    Server.ServeFile("/dir/", {"<html>index</html>"});
    // /moved goes to an absolute URL and then to a relative one, which resolves against /a/ to
    // /a/final.exe on the localhost host, so the expected RealURL names localhost rather than the
    // server's own URL.
    Server.Redirect("/moved", 302, "http://localhost:" + Port + "/a/next");
    Server.Redirect("/a/next", 301, "final.exe"); // relative to the first target's host
    Server.ServeFile("/a/final.exe", {std::string(99, 'f')});
    // /hop1 through /hop6 each redirect to the next, so following all of them would reach /hop7;
    // the table expects /hop1 to end in 302.
    for (int I = 1; I <= 6; ++I)
        Server.Redirect("/hop" + std::to_string(I), 302, "/hop" + std::to_string(I + 1));
    Server.ServeFile("/hop7", {"never reached"});
    // A 200 without Content-Length reports FileSize -1.
    TTestFile NoLength{"unknown size"};
    NoLength.NoContentLength = true;
    Server.ServeFile("/nolength.bin", NoLength);
    TTestFile NoHead{"x"};
    NoHead.RefuseHead = true;
    Server.ServeFile("/nohead.bin", NoHead);
    // An empty reply means the connection closes without any answer, which the table expects as
    // status 0.
    Server.Reply("/hangup", "");
    // A redirect to a non-http scheme is reported as 404.
    Server.Redirect("/to-ftp", 302, "ftp://127.0.0.1:" + Port + "/x");
    // A script's link that names its file, as download sites' links often do.
    TTestFile Named{std::string(321, 'n')};
    // The header carries both filename and filename*. The table expects the filename* name with
    // its percent escapes turned into raw bytes, so that form wins over the plain one.
    Named.ExtraHeaders = "Content-Disposition: attachment; filename=\"plain.exe\"; "
                         "filename*=UTF-8''%E7%BB%84%E4%BB%B6.msi\r\n";
    Server.ServeFile("/download.php", Named);
    TTestFile Unusable{std::string(5, 'u')};
    // A name of ".." is not used, and DocName falls back to the last path segment, get.php.
    Unusable.ExtraHeaders = "Content-Disposition: attachment; filename=\"..\"\r\n";
    Server.ServeFile("/get.php", Unusable);

    // Size is the body length when there is no file name in the URL: "<html>index</html>" is 18
    // bytes and "<html></html>" is 13. Such pages are named document.htm. The RealURL column is
    // read only for status 200.
    struct {
        std::string Url;
        int Status;
        std::string RealURL; // for 200 only
        std::int64_t FileSize;
        std::string DocName;
    } const Cases[] = {
        {Server.Url("/dl/setup.exe"), 200, Server.Url("/dl/setup.exe"), 12345, "setup.exe"},
        {Server.Url("/dl/setup.exe?id=7"), 200, Server.Url("/dl/setup.exe?id=7"), 12345,
         "setup.exe"},
        {Server.Url("/dir/"), 200, Server.Url("/dir/"), 18, "document.htm"},
        {Server.Url(""), 200, Server.Url(""), 13, "document.htm"},
        {Server.Url("/moved"), 200, "http://localhost:" + Port + "/a/final.exe", 99, "final.exe"},
        {Server.Url("/hop1"), 302, "", 0, ""},
        {Server.Url("/missing.exe"), 404, "", 0, ""},
        {Server.Url("/nolength.bin"), 200, Server.Url("/nolength.bin"), -1, "nolength.bin"},
        {Server.Url("/nohead.bin"), 405, "", 0, ""},
        {Server.Url("/hangup"), 0, "", 0, ""},
        {Server.Url("/to-ftp"), 404, "", 0, ""},
        {Server.Url("/download.php?id=123"), 200, Server.Url("/download.php?id=123"), 321,
         "\xe7\xbb\x84\xe4\xbb\xb6.msi"},
        {Server.Url("/get.php"), 200, Server.Url("/get.php"), 5, "get.php"},
        {"http://no-such-host.invalid/setup.exe", 404, "", 0, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Url);
        const THttpFileInfo P = Probe(C.Url);
        EXPECT_EQ(P.Status, C.Status);
        // When the status is not 200, RealURL stays the URL that was asked, even after redirects.
        EXPECT_EQ(P.RealURL, C.Status == 200 ? C.RealURL : C.Url);
        EXPECT_EQ(P.FileSize, C.FileSize);
        EXPECT_EQ(P.DocName, C.DocName);
    }
    // Five redirects were followed for /hop1, the sixth answer ended it.
    EXPECT_EQ(Server.RequestsFor("/hop6").size(), 1u);
    // Together with the check above, this shows redirects were followed up to /hop6 and no
    // further. Every request the probe made must be a HEAD.
    EXPECT_TRUE(Server.RequestsFor("/hop7").empty());
    for (const TTestRequest& Request : Server.Requests())
        EXPECT_EQ(Request.Method, "HEAD") << Request.Target;
}

// What a failed probe tells its caller besides the status: the kind of failure, and whether a
// server answered at all (a refused connection has no status of its own).
TEST_F(HttpProbeTest, AFailedProbeNamesItsKindAndWhetherAnAnswerCame) {
    // The server is destroyed when the block ends, so nothing listens on its port and a probe
    // there gets CannotConnect.
    int DeadPort = 0;
    {
        TTestHttpServer Gone;
        DeadPort = Gone.Port();
    }
    Server.ServeFile("/dl/setup.exe", {"x"});
    Server.Reply("/forbidden", TestStatusLine(403) + "Content-Length: 0\r\n\r\n");
    Server.Reply("/busy", TestStatusLine(503) + "Content-Length: 0\r\n\r\n");
    Server.Reply("/hangup", "");
    Server.Redirect("/to-ftp", 302, "ftp://127.0.0.1:" + std::to_string(Server.Port()) + "/x");
    const struct {
        std::string Url;
        TFailureKind Kind;
        bool Answered;
    } Cases[] = {
        {Server.Url("/dl/setup.exe"), TFailureKind::None, true},
        {Server.Url("/missing.exe"), TFailureKind::NotFound, true},
        {Server.Url("/forbidden"), TFailureKind::Refused, true},
        {Server.Url("/busy"), TFailureKind::ServerBusy, true},
        {Server.Url("/hangup"), TFailureKind::BadAnswer, false},
        {Server.Url("/to-ftp"), TFailureKind::BadAddress, false},
        {"http://127.0.0.1:" + std::to_string(DeadPort) + "/setup.exe", TFailureKind::CannotConnect,
         false},
        {"http://no-such-host.invalid/setup.exe", TFailureKind::HostNotFound, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Url);
        THttpFileInfo Info;
        THttpProbe Probe;
        Probe.Ask(C.Url, Info);
        // FailureKind and Answered are read from the probe after Ask; ErrorText is printed only
        // when a check fails.
        EXPECT_EQ(Probe.FailureKind, C.Kind) << Probe.ErrorText;
        EXPECT_EQ(Probe.Answered, C.Answered) << Probe.ErrorText;
    }
}

// /slow.exe holds its answer for 400 while the timer ticks every 50. Ticks reaching 3 shows that
// the outer Ask keeps the loop running while it waits. The first tick runs a whole inner probe
// inside that wait, and neither probe's result may be disturbed by the other.
TEST_F(HttpProbeTest, LoopKeepsRunningAndASecondProbeInsideTheWaitIsUndisturbed) {
    Server.ServeFile("/fast.exe", {std::string(10, 'f')});
    Server.Handle("/slow.exe", [](const TTestRequest&, TTestConnection& C) {
        C.Pause(400);
        C.Send(TestStatusLine(200) + "Content-Length: 5000\r\n\r\n");
    });
    THttpFileInfo Inner;
    int Ticks = 0;
    TTimer Timer;
    Timer.SetInterval(50);
    Timer.SetOnTimer([&](TTimer* T) {
        if (++Ticks == 1) Inner = Probe(Server.Url("/fast.exe"));
        // After the third tick the timer stops itself so it does not fire again.
        if (Ticks >= 3) T->SetEnabled(false);
    });
    const THttpFileInfo Outer = Probe(Server.Url("/slow.exe"));
    EXPECT_EQ(Outer.Status, 200);
    EXPECT_EQ(Outer.FileSize, 5000);
    EXPECT_EQ(Outer.DocName, "slow.exe");
    EXPECT_EQ(Inner.Status, 200);
    EXPECT_EQ(Inner.FileSize, 10);
    EXPECT_EQ(Inner.DocName, "fast.exe");
    EXPECT_GE(Ticks, 3);
}

// Mirrors are asked at once: one that is down, one without the file and one that never
// answers cost nothing while another serves it, and each says what became of it.
TEST_F(HttpProbeTest, AllAddressesAreAskedAtOnceAndTheFirstServingOneIsKnownAtOnce) {
    int DeadPort = 0;
    {
        TTestHttpServer Gone;
        DeadPort = Gone.Port();
    }
    Server.ServeFile("/dx.exe", {std::string(4321, 'd')});
    // Stall accepts the connection and never answers.
    Server.Handle("/silent.exe", [](const TTestRequest&, TTestConnection& C) { C.Stall(); });
    TTestFile NoLength{"unknown size"};
    NoLength.NoContentLength = true;
    Server.ServeFile("/nolength.exe", NoLength);
    const std::vector<std::string> Addresses = {
        "http://127.0.0.1:" + std::to_string(DeadPort) + "/dx.exe",
        Server.Url("/silent.exe"),
        Server.Url("/missing.exe"),
        Server.Url("/dx.exe"),
    };
    TProbeAll Probes;
    Probes.Deadline = 3;
    std::vector<std::size_t> Answers;
    Probes.OnAnswer = [&Answers](std::size_t I) { Answers.push_back(I); };
    Probes.Begin(Addresses);
    // Index 3 is the only address that serves the file. It is known while the silent mirror at
    // index 1 is still pending.
    ASSERT_EQ(Probes.WaitForFirst(), 3);
    EXPECT_FALSE(Probes.Ended(1)); // the silent mirror holds nothing up
    EXPECT_EQ(Probes.Info(3).FileSize, 4321);
    EXPECT_EQ(Probes.Info(3).DocName, "dx.exe");
    // The loop then runs until every probe has ended, including the silent one.
    ASSERT_TRUE(RunLoopUntil([&] { return Probes.AllEnded(); }, 10000));
    // OnAnswer fires once per address: four in all.
    EXPECT_EQ(Answers.size(), 4u);
    EXPECT_EQ(Probes.Probe(0).FailureKind, TFailureKind::CannotConnect);
    EXPECT_NE(Probes.Info(1).Status, 200);
    EXPECT_EQ(Probes.Probe(2).FailureKind, TFailureKind::NotFound);
    EXPECT_EQ(Probes.FirstServing(), 3);

    // A 200 without a size serves only when no address gives one.
    Probes.Begin({Server.Url("/nolength.exe"), Server.Url("/missing.exe")});
    // Begin reuses the same object. Index 0 wins with FileSize -1 because no other address gives a
    // size.
    EXPECT_EQ(Probes.WaitForFirst(), 0);
    EXPECT_EQ(Probes.Info(0).FileSize, -1);
    Probes.Begin({Server.Url("/missing.exe")});
    // If no address serves, the result is -1, and by then every probe has already ended.
    EXPECT_EQ(Probes.WaitForFirst(), -1);
    EXPECT_TRUE(Probes.AllEnded());
}

// A probe on the loop: Begin returns at once and the answer comes from the loop, and the
// probe may be let go from inside its own handler.
TEST_F(HttpProbeTest, BeginReturnsAtOnceAndTheAnswerComesFromTheLoop) {
    Server.ServeFile("/a.exe", {std::string(77, 'a')});
    // The probe is held in a unique_ptr so its own handler can destroy it.
    auto Probe = std::make_unique<THttpProbe>();
    THttpFileInfo Got;
    ASSERT_TRUE(Probe->Begin(Server.Url("/a.exe"), [&](const THttpFileInfo& Info) {
        Got = Info;
        Probe.reset();
    }));
    // Right after Begin the probe is busy and the handler has not run yet, so Got still has status
    // 0.
    EXPECT_TRUE(Probe->Busy());
    // A probe takes one request at a time, so a second Begin while busy is refused.
    EXPECT_FALSE(Probe->Begin(Server.Url("/a.exe"), nullptr)); // one at a time
    EXPECT_EQ(Got.Status, 0);
    ASSERT_TRUE(RunLoopUntil([&] { return Got.Status != 0; }, 5000));
    EXPECT_EQ(Got.Status, 200);
    EXPECT_EQ(Got.FileSize, 77);
    // The handler's reset must leave the pointer null without the probe touching itself
    // afterwards.
    EXPECT_FALSE(Probe);
}

// TakeSha256Pins strips "#sha256=" fragments from the addresses and returns one agreed pin. A
// single pin on any address pins the file, and an uppercase pin comes back lowercase. A pin that
// differs from another or from Expected, or one that is too short, makes the call fail with a
// reason in Why.
TEST(Sha256PinsTest, APinOnAnyAddressPinsTheFileAndTwoThatDifferFail) {
    const std::string A(64, 'a'), B(64, 'b');
    struct {
        std::vector<std::string> Urls;
        std::string Expected;
        bool Ok;
        std::string Pin;
    } Cases[] = {
        {{"http://x/f.exe", "http://y/f.exe"}, "", true, ""},
        {{"http://x/f.exe", "http://y/f.exe#sha256=" + std::string(64, 'A')}, "", true, A},
        {{"http://x/f.exe#sha256=" + A, "http://y/f.exe#sha256=" + A}, A, true, A},
        {{"http://x/f.exe#sha256=" + A, "http://y/f.exe#sha256=" + B}, "", false, ""},
        {{"http://x/f.exe", "http://y/f.exe#sha256=" + A}, B, false, ""},
        {{"http://x/f.exe", "http://y/f.exe#sha256=12"}, "", false, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Urls.back() + " / " + C.Expected);
        std::vector<std::string> Addresses;
        std::string Pin, Why;
        ASSERT_EQ(TakeSha256Pins(C.Urls, C.Expected, Addresses, Pin, Why), C.Ok) << Why;
        if (!C.Ok) {
            EXPECT_FALSE(Why.empty());
            continue;
        }
        EXPECT_EQ(Pin, C.Pin);
        // On success the addresses come back in order without their fragments.
        EXPECT_EQ(Addresses, (std::vector<std::string>{"http://x/f.exe", "http://y/f.exe"}));
    }
}

} // namespace
