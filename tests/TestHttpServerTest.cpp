// The test server's file options, seen through the client: later suites rely on each of
// them misbehaving exactly as described.

#include <gtest/gtest.h>

#include <string>

#include "LoopHelpers.h"
#include "TestHttpServer.h"
#include "http/HttpCli.h"
#include "platform/Application.h"
#include "support/LoopbackSocket.h"

namespace {

// -1, 0xFFFF and -2 mark fields that no callback filled, as after a timeout.
struct TAnswer {
    int Status = -1;
    std::uint16_t ErrCode = 0xFFFF;
    std::string Body, ContentRange, TransferEncoding;
    std::int64_t Length = -2;
};

// The whole answer, head and body, to a GET of Path with the Range header given, sent on a
// blocking socket of its own.
std::string RawGet(std::uint16_t Port, const std::string& Path, const std::string& Range) {
    // The Range header is always sent, so this reaches forms the client never builds.
    const TSocketHandle Socket = SocketConnectLoopbackBlocking(Port);
    const std::string Request = "GET " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + Range +
                                "\r\nConnection: close\r\n\r\n";
    int Error = 0;
    EXPECT_EQ(SocketSend(Socket, Request.data(), Request.size(), Error),
              static_cast<long>(Request.size()));
    std::string Answer;
    char Buffer[4096];
    // Reads until the server closes, which it does after each answer.
    for (long Got; (Got = SocketRecv(Socket, Buffer, sizeof Buffer, Error)) > 0;)
        Answer.append(Buffer, static_cast<std::size_t>(Got));
    SocketClose(Socket);
    return Answer;
}

// A GET of the bytes First to Last (-1: to the end), or of the whole document when First is
// -1.
TAnswer Fetch(const std::string& Url, std::int64_t First = -1, std::int64_t Last = -1) {
    // The Content-Range and Transfer-Encoding headers are read when the body begins; status,
    // length and error come when the request is done.
    THttpCli Cli;
    TAnswer A;
    bool Done = false;
    Cli.OnDocBegin = [&](THttpCli* Sender) {
        Sender->ResponseHeader("Content-Range", A.ContentRange);
        Sender->ResponseHeader("Transfer-Encoding", A.TransferEncoding);
    };
    Cli.OnDocData = [&](THttpCli*, const void* B, int Len) {
        A.Body.append(static_cast<const char*>(B), static_cast<std::size_t>(Len));
    };
    Cli.OnRequestDone = [&](THttpCli* Sender, THttpRequest, std::uint16_t Err) {
        A.Status = Sender->StatusCode();
        A.Length = Sender->ContentLength();
        A.ErrCode = Err;
        Done = true;
    };
    Cli.URL = Url;
    Cli.GetASync(First, Last);
    // On a timeout the answer keeps its initial values, so the comparisons that follow fail too.
    EXPECT_TRUE(RunLoopUntil([&] { return Done; }));
    return A;
}

// Content is 100 letters cycling A to Z, so a body from the wrong offset differs from the expected
// one. For /chunked only 0-49 of the 100 bytes is asked, in 7-byte chunks and without
// Content-Length, hence -1; /close states 100 bytes but sends 30; /slow sends 97 bytes as ten
// 9-byte blocks and one of 7, each followed by a 2 ms pause.
TEST(TestHttpServer, FileOptionsMisbehaveAsDescribed) {
    TTestHttpServer Server;
    std::string Content;
    for (int I = 0; I < 100; ++I)
        Content += static_cast<char>('A' + I % 26);
    const auto Serve = [&](const std::string& Path, auto Change) {
        // Sets only Content; every other option keeps its default until Change alters it.
        TTestFile File{Content};
        Change(File);
        Server.ServeFile(Path, File);
    };
    Serve("/plain", [](TTestFile&) {});
    Serve("/ignore", [](TTestFile& F) { F.IgnoreRange = true; });
    Serve("/shift", [](TTestFile& F) { F.ContentRangeShift = 5; });
    Serve("/nolength", [](TTestFile& F) { F.NoContentLength = true; });
    Serve("/chunked", [](TTestFile& F) { F.Chunked = true, F.BlockSize = 7; });
    Serve("/close", [](TTestFile& F) { F.CloseAfter = 30; });
    Serve("/slow", [](TTestFile& F) { F.BlockSize = 9, F.BlockDelayMs = 2; });
    struct {
        const char* Path;
        std::int64_t First, Last;
        int Status;
        std::string Body;
        const char* ContentRange;
        std::int64_t Length;
    } const Cases[] = {
        {"/plain", 10, 19, 206, Content.substr(10, 10), "bytes 10-19/100", 10},
        {"/plain", 90, -1, 206, Content.substr(90), "bytes 90-99/100", 10},
        {"/plain", 100, 199, 416, "", "bytes */100", 0},
        {"/plain", -1, -1, 200, Content, "", 100},
        {"/ignore", 10, 19, 200, Content, "", 100},
        {"/shift", 10, 19, 206, Content.substr(10, 10), "bytes 15-24/100", 10},
        {"/nolength", -1, -1, 200, Content, "", -1},
        {"/chunked", 0, 49, 206, Content.substr(0, 50), "bytes 0-49/100", -1},
        {"/close", -1, -1, 200, Content.substr(0, 30), "", 100},
        {"/slow", 3, -1, 206, Content.substr(3), "bytes 3-99/100", 97},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Path) + " " + std::to_string(C.First) + "-" +
                     std::to_string(C.Last));
        const TAnswer A = Fetch(Server.Url(C.Path), C.First, C.Last);
        // Closing early cuts the body short of its length, which the client reports.
        EXPECT_EQ(A.ErrCode, std::string(C.Path) == "/close" ? httperrTruncated : 0);
        EXPECT_EQ(A.Status, C.Status);
        EXPECT_EQ(A.Body, C.Body);
        EXPECT_EQ(A.ContentRange, C.ContentRange);
        EXPECT_EQ(A.Length, C.Length);
    }
    EXPECT_EQ(Fetch(Server.Url("/chunked")).TransferEncoding, "chunked");
    // The last bytes of a file ("bytes=-5"), which the client never asks for: sent raw.
    const std::string Suffix = RawGet(Server.Port(), "/plain", "bytes=-5");
    EXPECT_EQ(Suffix.compare(0, 12, "HTTP/1.1 206"), 0) << Suffix;
    EXPECT_NE(Suffix.find("Content-Range: bytes 95-99/100\r\n"), std::string::npos) << Suffix;
    // The server closes right after the body, so the answer's last 5 bytes are the body.
    EXPECT_EQ(Suffix.substr(Suffix.size() - 5), Content.substr(95));
}

// RefuseHead affects HEAD alone: the GET that follows still gets the whole file.
TEST(TestHttpServer, RefusesHeadWhenToldTo) {
    TTestHttpServer Server;
    TTestFile File{"abc"};
    File.RefuseHead = true;
    Server.ServeFile("/f", File);
    THttpCli Cli;
    Cli.URL = Server.Url("/f");
    Cli.Head();
    EXPECT_EQ(Cli.StatusCode(), 405);
    EXPECT_EQ(Fetch(Server.Url("/f")).Body, "abc");
}

} // namespace
