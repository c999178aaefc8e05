// The platform's TLS channel against a real TLS server: a private nginx with one port per
// test certificate (tests/tls/tls-fixture.sh, which names its folder in SETUP_TLS_DIR). The
// channel is driven over a plain blocking socket, as the HTTP client drives it over its
// non-blocking one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "ServedFile.h"
#include "platform/Socket.h"
#include "platform/Thread.h"
#include "platform/Tls.h"
#include "support/LoopbackSocket.h"

namespace {

std::string Get(const std::string& Path, const std::string& Connection = "close") {
    return "GET " + Path + " HTTP/1.1\r\nHost: test\r\nConnection: " + Connection + "\r\n\r\n";
}

// What one connection brought: the channel's verdict and every plaintext byte received.
struct TExchange {
    TTlsFailure Failure = TTlsFailure::None;
    bool Established = false;
    bool Resumed = false;
    bool Closed = false;
    std::string Reply;
};

// Sends what the channel has to say and clears it.
bool SendAll(TSocketHandle Socket, std::string& Bytes) {
    const bool Sent = SocketSendAll(Socket, Bytes);
    Bytes.clear();
    return Sent;
}

struct TDriving {
    std::size_t FeedSize = 1 << 20; // received ciphertext is handed over in such pieces
    bool Tamper = false;            // flip a byte of the first record after the request
};

// Handshake, Request once established, then all the server says until it ends the stream.
TExchange Exchange(int Port, const std::string& Host, const std::string& Request,
                   TDriving Driving = {}) {
    TExchange Result;
    const TSocketHandle Socket = SocketConnectLoopbackBlocking(static_cast<std::uint16_t>(Port));
    EXPECT_NE(Socket, InvalidSocketHandle);
    if (Socket == InvalidSocketHandle) return Result;
    std::unique_ptr<TTlsChannel> Channel = NewTlsChannel();
    bool Healthy = Channel->Start(Host, static_cast<std::uint16_t>(Port));
    bool Sent = false;
    char Buffer[16384];
    while (Healthy && SendAll(Socket, Channel->Output()) && !Channel->Closed()) {
        if (Channel->Established() && !Sent) {
            Healthy = Channel->Send(Request.data(), Request.size());
            Sent = true;
            continue;
        }
        int Error = 0;
        const long Got = SocketRecv(Socket, Buffer, sizeof Buffer, Error);
        if (Got <= 0) break;
        if (Sent && Driving.Tamper && Got > 10) {
            Buffer[10] ^= 1; // past the record's header: its authentication must fail
            Driving.Tamper = false;
        }
        const std::size_t Size = static_cast<std::size_t>(Got);
        for (std::size_t From = 0; Healthy && From < Size; From += Driving.FeedSize)
            Healthy = Channel->Receive(Buffer + From, std::min(Driving.FeedSize, Size - From),
                                       Result.Reply);
    }
    SocketClose(Socket);
    Result.Failure = Channel->Failure();
    // A stream that ends before the handshake did is a failed handshake, as the HTTP client
    // reports it; some systems wait for the rest of what they took for a record.
    if (Result.Failure == TTlsFailure::None && !Channel->Established())
        Result.Failure = TTlsFailure::HandshakeFailed;
    Result.Established = Channel->Established();
    Result.Resumed = Channel->Resumed();
    Result.Closed = Channel->Closed();
    return Result;
}

std::string Body(const std::string& Reply) {
    const std::size_t End = Reply.find("\r\n\r\n");
    return End == std::string::npos ? std::string() : Reply.substr(End + 4);
}

std::size_t Count(const std::string& Text, const std::string& What) {
    std::size_t N = 0;
    for (std::size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1))
        ++N;
    return N;
}

class TlsChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* Env = std::getenv("SETUP_TLS_DIR");
        Dir = Env ? Env : "";
        std::ifstream PortFile(Dir + "/ports");
        std::string Name;
        for (int Port; PortFile >> Name >> Port;)
            Ports[Name] = Port;
        if (Ports.count("good") == 0)
            GTEST_SKIP() << "no TLS server running (nginx not installed, or the test was "
                            "started without its ctest fixture)";
        ASSERT_TRUE(TlsTrustExtraCertificates(Certificate("ca.pem")));
    }
    void TearDown() override { TlsTrustExtraCertificates(""); }
    std::string Certificate(const std::string& Name) const { return Dir + "/certs/" + Name; }
    // The server's access log: "port protocol r-or-dot uri status" per request.
    bool ServerResumed(const std::string& Uri) const {
        std::ifstream Log(Dir + "/access.log");
        std::string Port, Protocol, Reused, LoggedUri, Status;
        while (Log >> Port >> Protocol >> Reused >> LoggedUri >> Status)
            if (LoggedUri == Uri) return Reused == "r";
        ADD_FAILURE() << Uri << " is not in the server's log";
        return false;
    }

    std::string Dir;
    std::map<std::string, int> Ports;
};

TEST_F(TlsChannelTest, TrustedServerNamingTheHostDeliversTheFile) {
    const struct {
        const char* Server;
        const char* Host;
    } Cases[] = {
        {"good", "127.0.0.1"},          // an IP-address name
        {"good", "localhost"},          // a DNS name
        {"good12", "127.0.0.1"},        // a server that stops at TLS 1.2
        {"wrongname", "other.example"}, // the only name that certificate has
        {"cnonly", "localhost"},        // a name in the subject of a certificate without others
        {"sni", "localhost"},           // the server picks its certificate by the name sent
        {"sni", "other.example"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Server) + " as " + Case.Host);
        const TExchange Got = Exchange(Ports[Case.Server], Case.Host, Get("/file.bin"));
        EXPECT_EQ(Got.Failure, TTlsFailure::None);
        EXPECT_TRUE(Got.Established);
        EXPECT_EQ(Got.Reply.compare(0, 15, "HTTP/1.1 200 OK"), 0) << Got.Reply.substr(0, 80);
        EXPECT_TRUE(Body(Got.Reply) == ServedFile()) << Body(Got.Reply).size() << " bytes";
        EXPECT_TRUE(Got.Closed); // nginx ends with close_notify
    }
}

TEST_F(TlsChannelTest, UntrustworthyServersAreRefusedBeforeAnyData) {
    const struct {
        const char* Server;
        const char* Host;
        TTlsFailure Want;
    } Cases[] = {
        {"good", "other.example", TTlsFailure::NameMismatch},
        {"wrongname", "127.0.0.1", TTlsFailure::NameMismatch},
        {"wrongname", "localhost", TTlsFailure::NameMismatch},
        {"expired", "127.0.0.1", TTlsFailure::Expired},
        {"self", "127.0.0.1", TTlsFailure::NotTrusted},
        {"unknown", "127.0.0.1", TTlsFailure::NotTrusted},
        {"cnonly", "127.0.0.1", TTlsFailure::NameMismatch}, // an address is never a subject name
        {"cnonly", "other.example", TTlsFailure::NameMismatch},
        {"plain", "127.0.0.1", TTlsFailure::HandshakeFailed}, // no TLS at all
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Server) + " as " + Case.Host);
        const TExchange Got = Exchange(Ports[Case.Server], Case.Host, Get("/file.bin"));
        EXPECT_EQ(Got.Failure, Case.Want);
        EXPECT_FALSE(Got.Established);
        EXPECT_TRUE(Got.Reply.empty()) << Got.Reply.size() << " bytes of plaintext";
    }
}

// Every record boundary falls somewhere: handshake and data arrive one byte at a time.
TEST_F(TlsChannelTest, CiphertextInSingleBytes) {
    TDriving Driving;
    Driving.FeedSize = 1;
    const TExchange Got = Exchange(Ports["good"], "127.0.0.1", Get("/small.txt"), Driving);
    EXPECT_EQ(Got.Failure, TTlsFailure::None);
    EXPECT_EQ(Body(Got.Reply), "small\n");
}

// A request larger than one record goes out as several; the answers come back in many
// records, several per read.
TEST_F(TlsChannelTest, PipelinedRequestsLargerThanARecord) {
    std::string Requests;
    const int N = 600;
    for (int I = 1; I < N; ++I)
        Requests += Get("/small.txt?" + std::to_string(I), "keep-alive");
    Requests += Get("/small.txt?last");
    ASSERT_GT(Requests.size(), 16384u * 2);
    const TExchange Got = Exchange(Ports["good"], "localhost", Requests);
    EXPECT_EQ(Got.Failure, TTlsFailure::None);
    EXPECT_EQ(Count(Got.Reply, "HTTP/1.1 200 OK\r\n"), static_cast<std::size_t>(N));
    EXPECT_EQ(Count(Got.Reply, "\r\n\r\nsmall\n"), static_cast<std::size_t>(N));
}

TEST_F(TlsChannelTest, TamperedRecordBreaksTheChannel) {
    TDriving Driving;
    Driving.Tamper = true;
    const TExchange Got = Exchange(Ports["good"], "127.0.0.1", Get("/file.bin"), Driving);
    EXPECT_TRUE(Got.Established);
    EXPECT_EQ(Got.Failure, TTlsFailure::BadRecord);
    EXPECT_TRUE(Got.Reply.empty()) << Got.Reply.size() << " bytes of plaintext";
}

// The channel's word on resumption must agree with the server's, and the counters with
// both; a system whose TLS never resumes (Wine 8's) is named by SETUP_TLS_NO_RESUMPTION.
TEST_F(TlsChannelTest, SecondConnectionResumesTheSession) {
    const bool SystemResumes = std::getenv("SETUP_TLS_NO_RESUMPTION") == nullptr;
    for (const char* Server : {"good", "good12"}) {
        SCOPED_TRACE(Server);
        const std::string Tag = std::string("/small.txt?resume-") + Server;
        const TExchange First = Exchange(Ports[Server], "localhost", Get(Tag + "-1"));
        ASSERT_EQ(First.Failure, TTlsFailure::None);
        const TTlsCounters Before = TlsCounters();
        const TExchange Second = Exchange(Ports[Server], "localhost", Get(Tag + "-2"));
        const TTlsCounters After = TlsCounters();
        EXPECT_EQ(Body(Second.Reply), "small\n");
        EXPECT_EQ(Second.Resumed, ServerResumed(Tag + "-2"));
        EXPECT_EQ(After.ResumedHandshakes - Before.ResumedHandshakes, Second.Resumed ? 1u : 0u);
        EXPECT_EQ(After.FullHandshakes - Before.FullHandshakes, Second.Resumed ? 0u : 1u);
        if (SystemResumes) {
            EXPECT_TRUE(Second.Resumed);
        }
    }
}

// A resumed session is still checked: a refused server gets no second chance by resuming.
TEST_F(TlsChannelTest, RefusedServerIsRefusedAgain) {
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        SCOPED_TRACE(Attempt);
        EXPECT_EQ(Exchange(Ports["good"], "other.example", Get("/small.txt")).Failure,
                  TTlsFailure::NameMismatch);
    }
}

TEST_F(TlsChannelTest, ExtraCertificatesAddToTheSystemStore) {
    // The fixture put the test CA into the system's store as well.
    ASSERT_TRUE(TlsTrustExtraCertificates(""));
    EXPECT_EQ(Exchange(Ports["good"], "127.0.0.1", Get("/small.txt")).Failure, TTlsFailure::None);
    EXPECT_EQ(Exchange(Ports["self"], "127.0.0.1", Get("/small.txt")).Failure,
              TTlsFailure::NotTrusted);
    // A certificate trusted by itself: its own chain ends in it.
    ASSERT_TRUE(TlsTrustExtraCertificates(Certificate("self.pem")));
    EXPECT_EQ(Exchange(Ports["self"], "127.0.0.1", Get("/small.txt")).Failure, TTlsFailure::None);
    EXPECT_EQ(Exchange(Ports["unknown"], "127.0.0.1", Get("/small.txt")).Failure,
              TTlsFailure::NotTrusted);
}

TEST_F(TlsChannelTest, ExtraCertificatesComeFromAPemFile) {
    EXPECT_FALSE(TlsTrustExtraCertificates(Dir + "/certs/missing.pem"));
    EXPECT_FALSE(TlsTrustExtraCertificates(Certificate("good.key"))); // no certificate in it
    // Every certificate of a bundle counts, not only the first.
    std::string Bundle;
    // The test CA is in the system's store already: the other one must come from the bundle.
    for (const char* Name : {"ca.pem", "otherca.pem"}) {
        std::ifstream In(Certificate(Name), std::ios::binary);
        Bundle.append(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }
    std::ofstream(Certificate("bundle.pem"), std::ios::binary) << "two CAs\n" << Bundle;
    ASSERT_TRUE(TlsTrustExtraCertificates(Certificate("bundle.pem")));
    for (const char* Server : {"unknown", "good"})
        EXPECT_EQ(Exchange(Ports[Server], "127.0.0.1", Get("/small.txt")).Failure,
                  TTlsFailure::None)
            << Server;
    EXPECT_EQ(Exchange(Ports["self"], "127.0.0.1", Get("/small.txt")).Failure,
              TTlsFailure::NotTrusted);
}

// Only where the system has been made to lack TLS 1.2 (tests/tls/without-tls12.sh under
// Wine): no handshake starts, and the reason says why.
TEST(TlsChannelSystem, WithoutTls12NothingStarts) {
    if (!std::getenv("SETUP_TLS_WITHOUT_TLS12"))
        GTEST_SKIP() << "TLS 1.2 is on; tests/tls/without-tls12.sh runs this case";
    const TTlsCounters Before = TlsCounters();
    std::unique_ptr<TTlsChannel> Channel = NewTlsChannel();
    EXPECT_FALSE(Channel->Start("127.0.0.1", 443));
    EXPECT_EQ(Channel->Failure(), TTlsFailure::NotSupported);
    EXPECT_EQ(Channel->Output(), "");
    std::string Plain;
    EXPECT_FALSE(Channel->Receive("\x16\x03\x03\x00\x00", 5, Plain));
    EXPECT_FALSE(Channel->Send("x", 1));
    EXPECT_EQ(TlsCounters().FullHandshakes, Before.FullHandshakes);
}

// Peers that break off the handshake: a fatal alert, or the end of the stream.
TEST(TlsChannelPeer, BrokenOffHandshakeFails) {
    const std::string HandshakeFailureAlert("\x15\x03\x03\x00\x02\x02\x28", 7);
    for (const std::string& Answer : {HandshakeFailureAlert, std::string()}) {
        SCOPED_TRACE(Answer.size());
        std::uint16_t Port = 0;
        const TSocketHandle Listener = SocketListenLoopback(Port);
        ASSERT_NE(Listener, InvalidSocketHandle);
        TThread Peer;
        Peer.Start([&] {
            const TSocketHandle Socket = SocketAccept(Listener);
            char Hello[4096];
            int Error = 0;
            SocketRecv(Socket, Hello, sizeof Hello, Error);
            if (!Answer.empty()) SocketSend(Socket, Answer.data(), Answer.size(), Error);
            SocketShutdownBoth(Socket);
            SocketClose(Socket);
        });
        const TExchange Got = Exchange(Port, "127.0.0.1", Get("/"));
        Peer.Join();
        SocketClose(Listener);
        EXPECT_EQ(Got.Failure, TTlsFailure::HandshakeFailed);
        EXPECT_FALSE(Got.Established);
    }
}

} // namespace
