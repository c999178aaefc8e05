// HTTPS against a real server: the private nginx of tests/nginx-fixture.sh, with a test CA
// that only this test process trusts, one port with a good certificate and one per bad one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "LoopHelpers.h"
#include "ServedFile.h"
#include "TempFolder.h"
#include "TestHttpServer.h"
#include "TestProxy.h"
#include "TlsAvailable.h"
#include "download/HttpDownload.h"
#include "http/HttpCli.h"
#include "platform/Application.h"
#include "platform/Thread.h"
#include "platform/Tls.h"
#include "support/LoopbackSocket.h"

namespace {

struct TTlsPorts {
    int Good = 0, WrongName = 0, Expired = 0, Self = 0, Unknown = 0, Tls12 = 0;
};

class NginxTlsTest : public TTempFolderTest {
protected:
    void SetUp() override {
        const char* Dir = std::getenv("SETUP_NGINX_DIR");
        std::ifstream PortFile(std::string(Dir ? Dir : "") + "/port");
        std::ifstream TlsFile(std::string(Dir ? Dir : "") + "/tls-ports");
        if (!Dir || !(PortFile >> PlainPort) ||
            !(TlsFile >> Ports.Good >> Ports.WrongName >> Ports.Expired >> Ports.Self >>
              Ports.Unknown >> Ports.Tls12))
            GTEST_SKIP() << "no nginx with TLS running (not installed, or the test was started "
                            "without its ctest fixture)";
        if (!TlsAvailable()) GTEST_SKIP() << "this build or system offers no TLS";
        TTempFolderTest::SetUp();
        // Trusting the CA anew also forgets the sessions of earlier tests, so that every
        // test begins with a full handshake.
        ASSERT_TRUE(TlsTrustExtraCertificates(std::string(Dir) + "/tls/ca.pem"));
    }
    std::string Https(int Port, const std::string& Path) const {
        return "https://127.0.0.1:" + std::to_string(Port) + Path;
    }

    // A GET through THttpCli (of the bytes from RangeBegin on, when given), run to its end;
    // the body received.
    std::string Get(THttpCli& Cli, const std::string& Url, std::int64_t RangeBegin = -1) {
        std::string Body;
        bool Done = false;
        Cli.Agent = DownloadAgent;
        Cli.URL = Url;
        Cli.OnDocData = [&](THttpCli*, const void* B, int Len) {
            Body.append(static_cast<const char*>(B), static_cast<std::size_t>(Len));
        };
        Cli.OnRequestDone = [&](THttpCli*, THttpRequest, std::uint16_t E) {
            Done = true;
            ErrCode = E;
        };
        EXPECT_TRUE(Cli.GetASync(RangeBegin));
        EXPECT_TRUE(RunLoopUntil([&] { return Done; }, 20000));
        return Body;
    }

    // A whole download with PartCount parts into the test's folder; true on success.
    bool Download(const std::string& Url, std::uint8_t PartCount, int& Status) {
        THttpDownload Job;
        Job.URL = Url;
        Job.SetSavePath(U8(Root));
        Job.SetPartCount(PartCount);
        Job.Proxy = Proxy;
        Job.RetryFirstDelayMs = 20;
        Job.RetryMaxDelayMs = 80;
        bool Done = false, Ok = false;
        Job.OnDownloadDone = [&](THttpDownload*, bool Success) {
            Done = true;
            Ok = Success;
        };
        Status = Job.Start();
        if (Status != 200) {
            Failure = Job.Outcome().FailureText();
            return false;
        }
        EXPECT_TRUE(RunLoopUntil([&] { return Done; }, 30000));
        Failure = Job.Outcome().FailureText();
        return Ok;
    }

    bool FolderIsEmpty() const { return std::filesystem::is_empty(Root); }

    int PlainPort = 0;
    TTlsPorts Ports;
    TProxySettings Proxy; // of Download's jobs
    std::uint16_t ErrCode = 0xFFFF;
    std::string Failure;
};

TEST_F(NginxTlsTest, TenPartsDownloadByteIdenticalAndResumeTheFirstSession) {
    // TLS 1.3 hands out tickets after the handshake, TLS 1.2 inside it.
    for (const auto& [Name, Port] :
         {std::make_pair("TLS 1.3", Ports.Good), std::make_pair("TLS 1.2 only", Ports.Tls12)}) {
        SCOPED_TRACE(Name);
        const TTlsCounters Before = TlsCounters();
        int Status = 0;
        ASSERT_TRUE(Download(Https(Port, "/file.bin"), 10, Status)) << Failure;
        EXPECT_EQ(Status, 200);
        EXPECT_TRUE(Read("file.bin") == ServedFile());
        std::filesystem::remove(NativeOf("file.bin"));
        const TTlsCounters After = TlsCounters();
        if (std::getenv("SETUP_TLS_NO_RESUMPTION")) {
            // A system whose TLS never resumes (Wine 8's) still counts every handshake.
            EXPECT_GE(After.FullHandshakes - Before.FullHandshakes, 11u);
            EXPECT_EQ(After.ResumedHandshakes, Before.ResumedHandshakes);
            continue;
        }
        // The probe pays the one full handshake; each of the ten parts resumes its session.
        EXPECT_EQ(After.FullHandshakes - Before.FullHandshakes, 1u);
        EXPECT_GE(After.ResumedHandshakes - Before.ResumedHandshakes, 10u);
    }
}

TEST_F(NginxTlsTest, AServerThatIgnoresRangesStillGivesTheWholeFile) {
    int Status = 0;
    ASSERT_TRUE(Download(Https(Ports.Good, "/norange/file.bin"), 10, Status)) << Failure;
    EXPECT_TRUE(Read("file.bin") == ServedFile());
}

TEST_F(NginxTlsTest, BadCertificatesAreRefusedWithTheReasonAndNothingWritten) {
    struct {
        const char* Name;
        int Port;
        TTlsFailure Failure;
    } const Cases[] = {
        {"wrong name", Ports.WrongName, TTlsFailure::NameMismatch},
        {"expired", Ports.Expired, TTlsFailure::Expired},
        {"self-signed", Ports.Self, TTlsFailure::NotTrusted},
        {"unknown CA", Ports.Unknown, TTlsFailure::NotTrusted},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        THttpCli Cli;
        EXPECT_EQ(Get(Cli, Https(C.Port, "/file.bin")), "");
        EXPECT_EQ(ErrCode, httperrTls);
        EXPECT_EQ(Cli.StatusCode(), 404);
        EXPECT_EQ(Cli.TlsFailure(), C.Failure);
        EXPECT_EQ(Cli.ErrorText(), std::string(TlsFailureText(C.Failure)) + " (127.0.0.1)");

        int Status = 0;
        EXPECT_FALSE(Download(Https(C.Port, "/file.bin"), 10, Status));
        EXPECT_EQ(Status, 404);
        EXPECT_EQ(Failure, Cli.ErrorText());
        EXPECT_TRUE(FolderIsEmpty());
    }
}

TEST_F(NginxTlsTest, RedirectsMayGoToHttpsButNeverBack) {
    THttpCli Cli;
    // The scheme's letter case does not matter.
    EXPECT_TRUE(Get(Cli, "HTTP://127.0.0.1:" + std::to_string(PlainPort) + "/to-https/file.bin") ==
                ServedFile());
    EXPECT_EQ(ErrCode, httperrNone);
    EXPECT_EQ(Cli.StatusCode(), 200);
    EXPECT_EQ(Cli.Location(), Https(Ports.Good, "/file.bin"));

    EXPECT_EQ(Get(Cli, Https(Ports.Good, "/to-http/file.bin")), "");
    EXPECT_EQ(ErrCode, httperrBadUrl);
    EXPECT_EQ(Cli.StatusCode(), 404);
    EXPECT_EQ(Cli.TlsFailure(), TTlsFailure::None);
    EXPECT_NE(Cli.ErrorText().find("from https to plain http"), std::string::npos)
        << Cli.ErrorText();
}

TEST_F(NginxTlsTest, ARangedGetOverTlsDeliversExactlyTheRange) {
    THttpCli Cli;
    EXPECT_TRUE(Get(Cli, "HTTPS://localhost:" + std::to_string(Ports.Good) + "/file.bin", 299990) ==
                ServedFile().substr(299990));
    EXPECT_EQ(ErrCode, httperrNone);
    EXPECT_EQ(Cli.StatusCode(), 206);
}

// A connection opened ahead carries its TLS session (and its tunnel, through a proxy) to the
// client that takes it: TLS 1.3 sends its tickets while the connection waits, TLS 1.2 none.
TEST_F(NginxTlsTest, AConnectionOpenedAheadOverTlsCarriesTheNextRangedGet) {
    TTestHttpServer ProxyServer;
    ProxyServer.HandleAll(TestProxyHandler());
    const std::string At = "127.0.0.1:" + std::to_string(ProxyServer.Port());
    const struct {
        const char* Name;
        int Port;
        TProxySettings Proxy;
    } Cases[] = {{"TLS 1.3", Ports.Good, {}},
                 {"TLS 1.2 only", Ports.Tls12, {}},
                 {"TLS 1.3 through a proxy", Ports.Good, {At, At, ""}}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::size_t TunnelsBefore = ProxyServer.Requests().size();
        THttpCli Spare, Cli;
        Spare.URL = Cli.URL = Https(C.Port, "/file.bin");
        Spare.Proxy = Cli.Proxy = C.Proxy;
        ASSERT_TRUE(Spare.OpenAhead());
        ASSERT_TRUE(RunLoopUntil([&] { return Spare.OpenedAhead(); }));
        RunLoopFor(200); // what the server sends after its handshake arrives meanwhile
        ASSERT_TRUE(Cli.TakeOpenedConnection(Spare));
        EXPECT_TRUE(Get(Cli, Cli.URL, 299990) == ServedFile().substr(299990));
        EXPECT_EQ(ErrCode, httperrNone);
        EXPECT_EQ(Cli.StatusCode(), 206);
        EXPECT_EQ(ProxyServer.Requests().size() - TunnelsBefore, C.Proxy.Http.empty() ? 0u : 1u)
            << "one tunnel, the connection's opened ahead";
    }
}

// A relay between the client and nginx that flips one byte of what the server sends, at
// Offset: a record damaged on the way.
void RelayDamaging(TTestConnection& Client, std::uint16_t ServerPort, std::size_t Offset) {
    const TSocketHandle Server = SocketConnectLoopbackBlocking(ServerPort);
    TThread Up;
    Up.Start([&] {
        for (std::string Bytes; !(Bytes = Client.Receive(64 * 1024)).empty();) {
            int Error = 0;
            if (SocketSend(Server, Bytes.data(), Bytes.size(), Error) <= 0) break;
        }
        SocketShutdownSend(Server);
    });
    std::size_t Passed = 0;
    char Buffer[16 * 1024];
    int Error = 0;
    for (long Got; (Got = SocketRecv(Server, Buffer, sizeof Buffer, Error)) > 0;) {
        const auto Size = static_cast<std::size_t>(Got);
        if (Offset >= Passed && Offset < Passed + Size) Buffer[Offset - Passed] ^= 0x55;
        Passed += Size;
        if (!Client.Send(std::string(Buffer, Size))) break;
    }
    // The client hangs up once it has seen the damage; that ends the other direction.
    Up.Join();
    SocketClose(Server);
}

TEST_F(NginxTlsTest, ADamagedRecordEndsTheRequestWithTheReason) {
    TTestHttpServer Relay;
    const auto Port = static_cast<std::uint16_t>(Ports.Good);
    Relay.HandleRaw([Port](TTestConnection& C) { RelayDamaging(C, Port, 100000); });
    THttpCli Cli;
    const std::string Body = Get(Cli, Https(Relay.Port(), "/file.bin"));
    EXPECT_EQ(ErrCode, httperrTls);
    EXPECT_EQ(Cli.TlsFailure(), TTlsFailure::BadRecord);
    EXPECT_EQ(Cli.StatusCode(), 200) << "the answer had begun";
    EXPECT_EQ(Cli.ErrorText(),
              std::string(TlsFailureText(TTlsFailure::BadRecord)) + " (127.0.0.1)");
    // Only bytes that arrived intact were handed on.
    EXPECT_LT(Body.size(), 100000u);
    EXPECT_TRUE(Body == ServedFile().substr(0, Body.size()));
}

} // namespace

// Through a proxy the job's https requests each open a tunnel, and the certificate checked
// is still the origin's; plain http goes to the proxy with whole addresses.
TEST_F(NginxTlsTest, DownloadsGoThroughAProxy) {
    TTestHttpServer ProxyServer;
    ProxyServer.HandleAll(TestProxyHandler());
    const std::string At = "127.0.0.1:" + std::to_string(ProxyServer.Port());
    Proxy = {At, At, ""};
    int Status = 0;
    ASSERT_TRUE(Download(Https(Ports.Good, "/file.bin"), 10, Status)) << Failure;
    EXPECT_TRUE(Read("file.bin") == ServedFile());
    std::filesystem::remove(NativeOf("file.bin"));
    const auto Tunnels = ProxyServer.Requests();
    ASSERT_GE(Tunnels.size(), 11u); // the probe and ten parts
    for (const TTestRequest& R : Tunnels) {
        EXPECT_EQ(R.Method, "CONNECT");
        EXPECT_EQ(R.Target, "127.0.0.1:" + std::to_string(Ports.Good));
    }

    EXPECT_FALSE(Download(Https(Ports.WrongName, "/file.bin"), 2, Status));
    EXPECT_NE(Failure.find(TlsFailureText(TTlsFailure::NameMismatch)), std::string::npos)
        << Failure;
    EXPECT_TRUE(FolderIsEmpty());

    const std::string Plain = "http://127.0.0.1:" + std::to_string(PlainPort) + "/file.bin";
    const std::size_t Before = ProxyServer.Requests().size();
    ASSERT_TRUE(Download(Plain, 3, Status)) << Failure;
    EXPECT_TRUE(Read("file.bin") == ServedFile());
    const auto Seen = ProxyServer.Requests();
    ASSERT_EQ(Seen.size(), Before + 4); // HEAD and three ranges
    for (std::size_t I = Before; I < Seen.size(); ++I)
        EXPECT_EQ(Seen[I].Target, Plain);
}
