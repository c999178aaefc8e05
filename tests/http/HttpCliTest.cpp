#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "LoopHelpers.h"
#include "TestHttpServer.h"
#include "TlsAvailable.h"
#include "http/HttpCli.h"
#include "platform/Application.h"
#include "support/LoopbackSocket.h"

namespace {

const char* const Agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

std::string Pattern(std::size_t Size) {
    std::string Out(Size, '\0');
    for (std::size_t I = 0; I < Size; ++I)
        Out[I] = static_cast<char>('a' + (I * 7 + I / 251) % 26);
    return Out;
}

// Records what a client reports, in order.
struct TRecorder {
    std::string Log; // "B" doc begin, "d" data block, "R" request done
    std::string Body;
    int Done = 0;
    std::uint16_t ErrCode = 0xFFFF;
    int Status = -1;
    int StatusAtBegin = -1;
    int LargestBlock = 0;
    bool InsideCall = false; // set around GetASync / Abort by the test

    bool DoneInsideCall = false;

    void Attach(THttpCli& Cli) {
        Cli.OnDocBegin = [this](THttpCli* Sender) {
            Log += 'B';
            StatusAtBegin = Sender->StatusCode();
        };
        Cli.OnDocData = [this](THttpCli*, const void* Buffer, int Len) {
            if (Log.empty() || Log.back() != 'd') Log += 'd';
            Body.append(static_cast<const char*>(Buffer), static_cast<std::size_t>(Len));
            LargestBlock = std::max(LargestBlock, Len);
        };
        Cli.OnRequestDone = [this](THttpCli* Sender, THttpRequest, std::uint16_t Err) {
            Log += 'R';
            ++Done;
            ErrCode = Err;
            Status = Sender->StatusCode();
            DoneInsideCall = DoneInsideCall || InsideCall;
        };
    }
};

class HttpCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        Cli.Agent = Agent;
        Rec.Attach(Cli);
    }

    // Issues a GET (of a range from RangeBegin, when one is given) and runs the loop until
    // it has ended.
    void Get(const std::string& Url, std::int64_t RangeBegin = -1, std::int64_t RangeEnd = -1) {
        Cli.URL = Url;
        Rec.InsideCall = true;
        ASSERT_TRUE(Cli.GetASync(RangeBegin, RangeEnd));
        Rec.InsideCall = false;
        ASSERT_TRUE(RunLoopUntil([&] { return Rec.Done > 0; }, 20000));
    }

    TTestHttpServer Server;
    THttpCli Cli;
    TRecorder Rec;
};

TEST_F(HttpCliTest, RangedGetSendsExactlyTheRequestLinesAndSendsTheRangeOnce) {
    Server.ServeFile("/f.bin", {Pattern(2000)});
    Get(Server.Url("/f.bin?x=1&y=2"), 500, 999);
    const std::string Host = "Host: 127.0.0.1:" + std::to_string(Server.Port()) + "\r\n";
    const std::string Common =
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
        "Connection: Close\r\n"
        "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\n" +
        Host;
    ASSERT_EQ(Server.Requests().size(), 1u);
    EXPECT_EQ(Server.Requests()[0].Raw,
              "GET /f.bin?x=1&y=2 HTTP/1.1\r\n" + Common + "Range: bytes=500-999\r\n\r\n");
    EXPECT_EQ(Rec.Status, 206);
    EXPECT_EQ(Rec.ErrCode, 0);
    EXPECT_EQ(Rec.Body, Pattern(2000).substr(500, 500));

    // The next request carries no range unless it asks for one; an open end is allowed.
    Rec.Done = 0;
    Get(Server.Url(""));
    Rec.Done = 0;
    Get(Server.Url("/f.bin"), 1990);
    EXPECT_EQ(Rec.Body.substr(Rec.Body.size() - 10), Pattern(2000).substr(1990));
    const auto Requests = Server.Requests();
    ASSERT_EQ(Requests.size(), 3u);
    EXPECT_EQ(Requests[1].Raw, "GET / HTTP/1.1\r\n" + Common + "\r\n");
    EXPECT_EQ(Requests[2].Raw, "GET /f.bin HTTP/1.1\r\n" + Common + "Range: bytes=1990-\r\n\r\n");
}

// If-Range goes with a range only (after a redirect too): a request for the whole file has
// nothing to make conditional.
TEST_F(HttpCliTest, IfRangeGoesOnlyWithARange) {
    TTestFile File{Pattern(2000)};
    File.ETag = "\"v1\"";
    Server.ServeFile("/f.bin", File);
    Server.Redirect("/r", 302, "/f.bin");
    Cli.IfRange = "\"v1\"";
    Get(Server.Url("/f.bin"));
    EXPECT_EQ(Rec.Status, 200);
    Rec.Done = 0;
    Get(Server.Url("/r"), 10, 19);
    EXPECT_EQ(Rec.Status, 206);
    const auto Seen = Server.Requests();
    ASSERT_EQ(Seen.size(), 3u);
    EXPECT_FALSE(Seen[0].HasHeader("If-Range"));
    for (std::size_t I = 1; I < Seen.size(); ++I) {
        EXPECT_EQ(Seen[I].Header("If-Range"), "\"v1\"") << Seen[I].Target;
        EXPECT_NE(Seen[I].Raw.find("Range: bytes=10-19\r\nIf-Range: \"v1\"\r\n"),
                  std::string::npos);
    }
}

TEST_F(HttpCliTest, HeadSendsExactlyTheRequestLinesAndReturnsWhenDone) {
    Server.ServeFile("/dl/setup.exe", {Pattern(12345)});
    Cli.URL = Server.Url("/dl/setup.exe?id=7");
    Cli.Head();
    ASSERT_EQ(Rec.Done, 1);
    EXPECT_EQ(Rec.Log, "BR");
    EXPECT_EQ(Rec.Status, 200);
    EXPECT_EQ(Cli.ContentLength(), 12345);
    EXPECT_EQ(Cli.Location(), Server.Url("/dl/setup.exe?id=7"));
    EXPECT_EQ(Cli.DocName(), "setup.exe");
    ASSERT_EQ(Server.Requests().size(), 1u);
    EXPECT_EQ(Server.Requests()[0].Raw,
              "HEAD /dl/setup.exe?id=7 HTTP/1.1\r\n"
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
              "Connection: Close\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(Server.Port()) + "\r\n\r\n");
}

TEST_F(HttpCliTest, EventsComeInOrderOutsideTheCallWithLargeBlocks) {
    const std::string Content = Pattern(4 * 1024 * 1024);
    TTestFile File{Content};
    File.BlockSize = 256 * 1024;
    Server.ServeFile("/big", File);
    Get(Server.Url("/big"));
    EXPECT_EQ(Rec.Log, "BdR");
    EXPECT_FALSE(Rec.DoneInsideCall);
    EXPECT_EQ(Rec.StatusAtBegin, 200);
    EXPECT_EQ(Rec.Done, 1);
    EXPECT_TRUE(Rec.Body == Content);
    // Blocks as big as the socket gives, not a small fixed buffer.
    EXPECT_GT(Rec.LargestBlock, 16 * 1024);
    RunLoopFor(50);
    EXPECT_EQ(Rec.Done, 1) << "one end per request";
}

TEST_F(HttpCliTest, TenClientsInParallelEachGetTheirOwnRange) {
    const std::string Content = Pattern(3 * 1024 * 1024 + 17);
    TTestFile File{Content};
    File.BlockSize = 16 * 1024;
    Server.ServeFile("/big", File);
    const std::size_t Part = Content.size() / 10;
    std::vector<std::unique_ptr<THttpCli>> Clients;
    std::vector<std::string> Bodies(10);
    int Done = 0;
    for (std::size_t I = 0; I < 10; ++I) {
        Clients.push_back(std::make_unique<THttpCli>());
        THttpCli& C = *Clients.back();
        C.URL = Server.Url("/big");
        C.OnDocData = [&Bodies, I](THttpCli*, const void* B, int Len) {
            Bodies[I].append(static_cast<const char*>(B), static_cast<std::size_t>(Len));
        };
        C.OnRequestDone = [&Done](THttpCli*, THttpRequest, std::uint16_t) { ++Done; };
        const auto Begin = static_cast<std::int64_t>(I * Part);
        const auto End = static_cast<std::int64_t>(I == 9 ? Content.size() : (I + 1) * Part) - 1;
        ASSERT_TRUE(C.GetASync(Begin, End));
    }
    ASSERT_TRUE(RunLoopUntil([&] { return Done == 10; }, 30000));
    std::string Joined;
    for (std::size_t I = 0; I < 10; ++I) {
        EXPECT_EQ(Clients[I]->StatusCode(), 206);
        Joined += Bodies[I];
    }
    EXPECT_TRUE(Joined == Content);
}

TEST_F(HttpCliTest, BodiesOfEveryFramingAndStatusAreDelivered) {
    struct {
        const char* Name;
        std::string Response;
        int Status;
        std::string Body;
        std::int64_t Length;
    } const Cases[] = {
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n",
         200, "abcdefg", -1},
        {"to the close", "HTTP/1.0 200 OK\r\n\r\nuntil close", 200, "until close", -1},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\n0123456789", 200,
         "0123456789", -1},
        {"interim answer skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "ok",
         2},
        {"404 page", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", 404, "nope", 4},
        {"500 page", "HTTP/1.1 500 Oops\r\nContent-Length: 3\r\n\r\nerr", 500, "err", 3},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", 204, "", -1},
        {"redirect without Location", "HTTP/1.1 302 Found\r\nContent-Length: 1\r\n\r\nx", 302, "x",
         1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Server.Reply("/r", C.Response);
        Rec = TRecorder();
        Rec.Attach(Cli);
        Get(Server.Url("/r"));
        EXPECT_EQ(Rec.ErrCode, 0);
        EXPECT_EQ(Rec.Status, C.Status);
        EXPECT_EQ(Rec.Body, C.Body);
        EXPECT_EQ(Cli.ContentLength(), C.Length);
        EXPECT_EQ(Rec.Log, C.Body.empty() ? "BR" : "BdR");
    }
}

TEST_F(HttpCliTest, FailuresEndWithTheirCodeAndStatus) {
    Server.Reply("/closed", "");
    Server.Reply("/half-status", "HTTP/1.1 2");
    Server.Reply("/garbage", "not http at all\r\n\r\n");
    Server.Reply("/huge-head", "HTTP/1.1 200 OK\r\nX: " + std::string(70 * 1024, 'h') + "\r\n\r\n");
    Server.Reply("/bad-chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n");
    std::uint16_t RefusedPort = 0;
    SocketClose(SocketListenLoopback(RefusedPort)); // a port where nobody listens
    struct {
        std::string Url;
        int Status;
        std::uint16_t ErrCode; // 0xFFFF: any socket error
    } const Cases[] = {
        {Server.Url("/closed"), 0, httperrNoStatusLine},
        {Server.Url("/half-status"), 0, httperrNoStatusLine},
        {Server.Url("/garbage"), 0, httperrNoStatusLine},
        {Server.Url("/huge-head"), 404, httperrBadResponse},
        {Server.Url("/bad-chunk"), 200, httperrBadResponse},
        {"http://127.0.0.1:" + std::to_string(RefusedPort) + "/", 404, 0xFFFF},
        {"http://no-such-host.invalid/x", 404, httperrHostNotFound},
        {"no address", 404, httperrBadUrl},
        {"http://bad host/", 404, httperrBadUrl},
        {"ftp://127.0.0.1:" + std::to_string(Server.Port()) + "/", 404, httperrBadUrl},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Url);
        Rec = TRecorder();
        Rec.Attach(Cli);
        Get(C.Url);
        EXPECT_EQ(Rec.Done, 1);
        EXPECT_FALSE(Rec.DoneInsideCall);
        EXPECT_EQ(Rec.Status, C.Status);
        if (C.ErrCode == 0xFFFF)
            EXPECT_NE(Rec.ErrCode, 0);
        else
            EXPECT_EQ(Rec.ErrCode, C.ErrCode);
    }
}

// Answers that end early or cannot be trusted: the body that did arrive is delivered, but
// the request fails and says why.
TEST_F(HttpCliTest, CutOffAndInconsistentAnswersFailWithTheirReason) {
    Server.Handle("/interims", [](const TTestRequest&, TTestConnection& C) {
        while (C.Send("HTTP/1.1 100 Continue\r\n\r\n")) {
        }
    });
    struct {
        const char* Name;
        std::string Response; // empty: the endless interim answers of /interims
        std::uint16_t ErrCode;
        int Status;
        const char* Reason;
    } const Cases[] = {
        {"body shorter than its length",
         "HTTP/1.1 206 Partial\r\nContent-Length: 100\r\n\r\nonly this", httperrTruncated, 206,
         "the body was cut off after 9 of 100 bytes"},
        {"chunked body without its last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n3\r\nef",
         httperrTruncated, 200, "the body was cut off before its last chunk, after 6 bytes"},
        {"chunked body that stops between chunks",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n", httperrTruncated,
         200, "before its last chunk"},
        {"two different lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 40\r\n\r\nabcd",
         httperrBadResponse, 404, "two different Content-Length"},
        {"bare CR in the head", "HTTP/1.1 200 OK\rContent-Length: 4\r\n\r\nabcd",
         httperrBadResponse, 404, "CR that ends no line"},
        {"endless interim answers", std::string(), httperrBadResponse, 404,
         "more than 10 interim answers"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (!C.Response.empty()) Server.Reply("/r", C.Response);
        Rec = TRecorder();
        Rec.Attach(Cli);
        Get(Server.Url(C.Response.empty() ? "/interims" : "/r"));
        EXPECT_EQ(Rec.ErrCode, C.ErrCode);
        EXPECT_EQ(Rec.Status, C.Status);
        EXPECT_NE(Cli.ErrorText().find(C.Reason), std::string::npos) << Cli.ErrorText();
        // A head that failed never reached the caller; a cut body did, and ends with R.
        EXPECT_EQ(Rec.Log.front(), C.ErrCode == httperrTruncated ? 'B' : 'R');
    }
}

// The probe must never take an answer it could not read for a 200.
TEST_F(HttpCliTest, HeadOfAnAnswerThatCannotBeReadIsNot200) {
    const std::string Ok = TestStatusLine(200);
    std::string Interims;
    for (int I = 0; I <= THttpResponseParser::InterimLimit; ++I)
        Interims += "HTTP/1.1 100 Continue\r\n\r\n";
    struct {
        const char* Name;
        std::string Response;
        const char* Reason;
    } const Cases[] = {
        {"head over the limit", Ok + "X: " + std::string(70 * 1024, 'h') + "\r\n\r\n",
         "larger than 64 KiB"},
        {"head cut off", Ok + "Content-Length: 5\r\n", "head was cut off"},
        {"broken status line", "HTTP/1.1 2OO OK\r\nContent-Length: 5\r\n\r\n", "no HTTP answer"},
        {"bare CR", Ok + "Content-Length: 5\rX: y\r\n\r\n", "CR that ends no line"},
        {"conflicting lengths", Ok + "Content-Length: 5, 6\r\n\r\n", "two different"},
        {"one interim answer too many", Interims + Ok + "Content-Length: 5\r\n\r\n",
         "interim answers"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Server.Reply("/h", C.Response);
        Rec = TRecorder();
        Rec.Attach(Cli);
        Cli.URL = Server.Url("/h");
        Cli.Head();
        EXPECT_EQ(Rec.Done, 1);
        EXPECT_NE(Rec.Status, 200);
        EXPECT_NE(Cli.StatusCode(), 200);
        EXPECT_NE(Rec.ErrCode, 0);
        EXPECT_EQ(Rec.Log, "R");
        EXPECT_NE(Cli.ErrorText().find(C.Reason), std::string::npos) << Cli.ErrorText();
    }
}

TEST_F(HttpCliTest, AbortInProgressEndsLaterWithCode3AndStatus404) {
    TTestFile File{Pattern(100000)};
    File.StallAfter = 1000;
    Server.ServeFile("/stall", File);
    Cli.URL = Server.Url("/stall");
    ASSERT_TRUE(Cli.GetASync());
    ASSERT_TRUE(RunLoopUntil([&] { return Rec.Body.size() == 1000; }));
    Rec.InsideCall = true;
    Cli.Abort();
    Rec.InsideCall = false;
    EXPECT_EQ(Rec.Done, 0);
    EXPECT_FALSE(Cli.GetASync()) << "still in progress until the end is reported";
    ASSERT_TRUE(RunLoopUntil([&] { return Rec.Done > 0; }));
    EXPECT_FALSE(Rec.DoneInsideCall);
    EXPECT_EQ(Rec.ErrCode, httperrAborted);
    EXPECT_EQ(Rec.Status, 404);
    RunLoopFor(50);
    EXPECT_EQ(Rec.Done, 1);
}

// The lookup of an address literal also hands its result back through the loop, so this
// abort comes before any connection is tried.
TEST_F(HttpCliTest, AbortWhileResolvingEndsOnceAndTheLateLookupChangesNothing) {
    Server.ServeFile("/f", {Pattern(10)});
    Cli.URL = Server.Url("/f");
    ASSERT_TRUE(Cli.GetASync());
    Cli.Abort();
    Cli.Abort(); // a second abort while the first is pending changes nothing
    ASSERT_TRUE(RunLoopUntil([&] { return Rec.Done > 0; }));
    RunLoopFor(100); // a late lookup result must not revive the request
    EXPECT_EQ(Rec.Done, 1);
    EXPECT_EQ(Rec.ErrCode, httperrAborted);
    EXPECT_EQ(Rec.Status, 404);
    EXPECT_EQ(Rec.Log, "R");
}

// Nothing is out, so nothing ends: no handler runs, now or later, and the client still
// takes a request.
TEST_F(HttpCliTest, AbortWhenIdleDoesNothing) {
    Server.ServeFile("/f", {Pattern(10)});
    Cli.Abort();
    RunLoopFor(50);
    EXPECT_EQ(Rec.Done, 0);
    EXPECT_EQ(Rec.Log, "");
    Get(Server.Url("/f"));
    Cli.Abort(); // after a request has ended too
    RunLoopFor(50);
    EXPECT_EQ(Rec.Done, 1);
    EXPECT_EQ(Rec.Status, 200);
    EXPECT_EQ(Rec.Body, Pattern(10));
}

TEST_F(HttpCliTest, AbortInsideADataHandlerStopsTheDelivery) {
    TTestFile File{Pattern(200000)};
    File.BlockSize = 1000;
    File.BlockDelayMs = 1;
    Server.ServeFile("/slow", File);
    int Blocks = 0;
    Cli.OnDocData = [&](THttpCli* Sender, const void*, int) {
        ++Blocks;
        Sender->Abort();
    };
    Get(Server.Url("/slow"));
    RunLoopFor(50);
    EXPECT_EQ(Blocks, 1);
    EXPECT_EQ(Rec.ErrCode, httperrAborted);
}

TEST_F(HttpCliTest, NextRequestMayStartInsideRequestDone) {
    Server.ServeFile("/f", {Pattern(3000)});
    int Requests = 0;
    Cli.OnRequestDone = [&](THttpCli* Sender, THttpRequest, std::uint16_t) {
        ++Requests;
        if (Requests < 3) {
            EXPECT_TRUE(Sender->GetASync(Requests * 1000, Requests * 1000 + 999));
        }
    };
    Cli.URL = Server.Url("/f");
    ASSERT_TRUE(Cli.GetASync());
    EXPECT_FALSE(Cli.GetASync()) << "a second request is refused while one runs";
    ASSERT_TRUE(RunLoopUntil([&] { return Requests == 3; }));
    const auto Seen = Server.Requests();
    ASSERT_EQ(Seen.size(), 3u);
    EXPECT_FALSE(Seen[0].HasHeader("Range"));
    EXPECT_EQ(Seen[1].Header("Range"), "bytes=1000-1999");
    EXPECT_EQ(Seen[2].Header("Range"), "bytes=2000-2999");
}

TEST_F(HttpCliTest, RedirectsAreFollowedFiveTimesWithTheRangeKept) {
    Server.ServeFile("/final/file.exe", {Pattern(5000)});
    Server.Redirect("/r1", 301, Server.Url("/a/r2"));
    Server.Redirect("/a/r2", 302, "r3?q=1");   // relative to /a/
    Server.Redirect("/a/r3", 303, "/b/../r4"); // absolute path with dot segments
    Server.Redirect("/r4", 307, "//127.0.0.1:" + std::to_string(Server.Port()) + "/r5");
    Server.Redirect("/r5", 302, "final/file.exe");
    Get(Server.Url("/r1"), 100, 199);
    EXPECT_EQ(Rec.Status, 206);
    EXPECT_EQ(Rec.Body, Pattern(5000).substr(100, 100)) << "redirect bodies are not delivered";
    EXPECT_EQ(Cli.Location(), Server.Url("/final/file.exe"));
    EXPECT_EQ(Cli.DocName(), "file.exe");
    const auto Seen = Server.Requests();
    ASSERT_EQ(Seen.size(), 6u);
    EXPECT_EQ(Seen[2].Target, "/a/r3?q=1");
    EXPECT_EQ(Seen[3].Target, "/r4");
    for (const auto& Request : Seen)
        EXPECT_EQ(Request.Header("Range"), "bytes=100-199") << Request.Target;

    // One more hop is one too many: the sixth redirect is the answer.
    Server.Redirect("/r0", 302, Server.Url("/r1"));
    Rec = TRecorder();
    Rec.Attach(Cli);
    Get(Server.Url("/r0"));
    EXPECT_EQ(Rec.Status, 302);
    EXPECT_EQ(Rec.ErrCode, 0);
    EXPECT_EQ(Rec.Body, "redirect!");
    EXPECT_EQ(Server.Requests().size(), 12u);

    // A loop ends the same way.
    Server.Redirect("/loop", 302, "/loop");
    Rec = TRecorder();
    Rec.Attach(Cli);
    Get(Server.Url("/loop"));
    EXPECT_EQ(Server.RequestsFor("/loop").size(), 6u);

    // Without FollowRelocation the first answer is the result.
    Cli.FollowRelocation = false;
    Rec = TRecorder();
    Rec.Attach(Cli);
    Get(Server.Url("/r1"));
    EXPECT_EQ(Rec.Status, 301);
    EXPECT_EQ(Cli.Location(), Server.Url("/r1"));
}

TEST_F(HttpCliTest, RedirectTargetCannotInjectIntoTheRequest) {
    // A blank, a tab and a DEL inside the Location value: they travel encoded.
    Server.Reply("/inject", "HTTP/1.1 302 Found\r\nLocation: /next X-Injected: 1 a\tb\x7F\r\n"
                            "Content-Length: 0\r\n\r\n");
    Get(Server.Url("/inject"));
    const auto Seen = Server.Requests();
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[1].Target, "/next%20X-Injected:%201%20a%09b%7F");
    EXPECT_FALSE(Seen[1].HasHeader("X-Injected"));
    EXPECT_EQ(Rec.Status, 404);

    // A bare CR that would end the request line is never followed: the answer is broken.
    Server.Reply("/cr", "HTTP/1.1 302 Found\r\nLocation: /next\rX-Injected: 1\r\n\r\n");
    Rec = TRecorder();
    Rec.Attach(Cli);
    Get(Server.Url("/cr"));
    EXPECT_EQ(Rec.ErrCode, httperrBadResponse);
    EXPECT_EQ(Server.Requests().size(), 3u);

    // A host that could carry anything into the Host header is refused outright.
    Server.Reply("/bad-host", "HTTP/1.1 302 Found\r\nLocation: http://evil X: 1/\r\n\r\n");
    Rec = TRecorder();
    Rec.Attach(Cli);
    Get(Server.Url("/bad-host"));
    EXPECT_EQ(Rec.ErrCode, httperrBadUrl);
    EXPECT_EQ(Rec.Status, 404);
}

TEST_F(HttpCliTest, RedirectToAnotherSchemeFailsWithoutAsking) {
    Server.Redirect("/ftp", 301, "ftp://127.0.0.1:" + std::to_string(Server.Port()) + "/x");
    Get(Server.Url("/ftp"));
    EXPECT_EQ(Rec.ErrCode, httperrBadUrl);
    EXPECT_EQ(Rec.Status, 404);
    EXPECT_EQ(Cli.ErrorText(), "not an http(s) address");
    EXPECT_EQ(Server.Requests().size(), 1u);
}

// The synchronous Head's waits: what the server does (or a handler the loop runs meanwhile,
// a stop button or a signal), and how the wait ends.
enum class TDuringHead { Nothing, Abort, Terminate };

struct THeadWaitCase {
    const char* Name;
    TTestHandler Serve;
    unsigned Timeout = 30, HeadDeadline = 30;
    TDuringHead During = TDuringHead::Nothing;
    int Status = 404;
    std::string ErrorText;          // checked when not empty
    std::uint16_t ErrCode = 0xFFFF; // checked when not 0xFFFF
    std::int64_t Length = -1;       // checked for a 200
    int AtLeastMs = 0, BelowMs = 10000;
};

void Silent(const TTestRequest&, TTestConnection& C) {
    C.Stall();
}

// Two seconds in all, but never a whole second without a byte.
void Trickle(const TTestRequest&, TTestConnection& C) {
    C.Send(TestStatusLine(200));
    for (int I = 0; I < 5; ++I) {
        C.Pause(400);
        C.Send("X-Line: " + std::to_string(I) + "\r\n");
    }
    C.Send("Content-Length: 42\r\n\r\n");
}

// A byte every 100 ms, for ever: the idle time-out never fires.
void Drip(const TTestRequest&, TTestConnection& C) {
    C.Send(TestStatusLine(200));
    const std::string Line = "X-Drip: " + std::string(1000, 'd');
    for (std::size_t I = 0; C.Send(std::string(1, Line[I % Line.size()])); ++I)
        C.Pause(100);
}

void EndlessContinue(const TTestRequest&, TTestConnection& C) {
    while (C.Send("HTTP/1.1 100 Continue\r\n\r\n"))
        C.Pause(300);
}

std::vector<THeadWaitCase> HeadWaitCases() {
    std::vector<THeadWaitCase> Cases(6);
    Cases[0].Name = "SilenceEndsAfterTheIdleTimeOut";
    Cases[0].Serve = Silent;
    Cases[0].Timeout = 1;
    Cases[0].ErrorText = "nothing from 127.0.0.1 for 1 s";
    Cases[0].AtLeastMs = 900;
    Cases[0].BelowMs = 5000;
    Cases[1].Name = "TheTimeOutCountsFromTheLastByte";
    Cases[1].Serve = Trickle;
    Cases[1].Timeout = 1;
    Cases[1].Status = 200;
    Cases[1].Length = 42;
    for (int I : {2, 3}) {
        Cases[I].Name = I == 2 ? "ATrickleEndsAtTheDeadline" : "EndlessContinuesEndAtTheDeadline";
        Cases[I].Serve = I == 2 ? Drip : EndlessContinue;
        Cases[I].HeadDeadline = 1;
        Cases[I].ErrorText = "no answer from 127.0.0.1 in 1 s";
    }
    Cases[4].Name = "AnAbortEndsTheWait";
    Cases[4].Serve = Silent;
    Cases[4].During = TDuringHead::Abort;
    Cases[4].ErrCode = httperrAborted;
    Cases[4].BelowMs = 5000;
    Cases[5].Name = "TheApplicationsEndEndsTheWait";
    Cases[5].Serve = Silent;
    Cases[5].During = TDuringHead::Terminate;
    Cases[5].BelowMs = 5000;
    return Cases;
}

TEST_F(HttpCliTest, HeadWaitsEndAsTheyShould) {
    for (const THeadWaitCase& Case : HeadWaitCases()) {
        SCOPED_TRACE(Case.Name);
        Rec = TRecorder();
        Rec.Attach(Cli);
        const std::string Path = std::string("/") + Case.Name;
        Server.Handle(Path, Case.Serve);
        Cli.URL = Server.Url(Path);
        Cli.Timeout = Case.Timeout;
        Cli.HeadDeadline = Case.HeadDeadline;
        int Ticks = 0; // the loop keeps running during the wait
        TTimer Other;
        Other.SetInterval(50);
        Other.SetOnTimer([&](TTimer* T) {
            ++Ticks;
            if (Ticks != 4 || Case.During == TDuringHead::Nothing) return;
            T->SetEnabled(false);
            if (Case.During == TDuringHead::Abort) Cli.Abort();
            if (Case.During == TDuringHead::Terminate) Application().Terminate();
        });
        const auto Start = std::chrono::steady_clock::now();
        Cli.Head();
        const auto Waited = std::chrono::steady_clock::now() - Start;
        EXPECT_EQ(Rec.Done, 1);
        EXPECT_EQ(Rec.Status, Case.Status);
        EXPECT_EQ(Cli.StatusCode(), Case.Status);
        if (!Case.ErrorText.empty()) {
            EXPECT_EQ(Cli.ErrorText(), Case.ErrorText);
        }
        if (Case.ErrCode != 0xFFFF) {
            EXPECT_EQ(Rec.ErrCode, Case.ErrCode);
        }
        if (Case.Status == 200) {
            EXPECT_EQ(Cli.ContentLength(), Case.Length);
        }
        EXPECT_GE(Waited, std::chrono::milliseconds(Case.AtLeastMs));
        EXPECT_LT(Waited, std::chrono::milliseconds(Case.BelowMs));
        if (Case.AtLeastMs > 0) {
            EXPECT_GT(Ticks, 5);
        }
        EXPECT_EQ(Application().Terminated(), Case.During == TDuringHead::Terminate);
        Application().ClearTerminated();
    }
}

TEST_F(HttpCliTest, DestroyedClientIsNotTouchedByItsPendingWork) {
    Server.ServeFile("/f", {Pattern(10)});
    int Reports = 0;
    for (int I = 0; I < 20; ++I) {
        auto Temp = std::make_unique<THttpCli>();
        Temp->OnRequestDone = [&](THttpCli*, THttpRequest, std::uint16_t) { ++Reports; };
        // A name goes to a lookup thread, an address literal straight to the loop.
        Temp->URL = I % 4 < 2 ? Server.Url("/f")
                              : "http://localhost:" + std::to_string(Server.Port()) + "/f";
        Temp->GetASync();
        if (I % 2) Temp->Abort(); // a posted end pending too
        Temp.reset();             // the lookup is still on its way back
    }
    // Under the sanitizers a touch of a dead client would also show here.
    RunLoopFor(300);
    EXPECT_EQ(Reports, 0);
    Get(Server.Url("/f")); // the loop and the server are still fine
    EXPECT_EQ(Rec.Status, 200);
}

// A peer that breaks off the TLS handshake ends the request with a TLS reason, never with
// a document or a socket error code.
TEST_F(HttpCliTest, APeerThatBreaksOffTheHandshakeFailsWithTheReason) {
    if (!TlsAvailable()) GTEST_SKIP() << "this build or system offers no TLS";
    struct {
        const char* Name;
        TTestRawHandler Peer;
    } const Cases[] = {
        // Most of the hello left unread: the close becomes a reset.
        {"reset", [](TTestConnection& C) { C.Receive(5); }},
        {"close after the hello", [](TTestConnection& C) { C.Receive(64 * 1024); }},
        {"plain http answer",
         [](TTestConnection& C) {
             C.Receive(64 * 1024);
             C.Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
         }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTestHttpServer Peer;
        Peer.HandleRaw(C.Peer);
        Rec = TRecorder();
        Rec.Attach(Cli);
        Get("https://127.0.0.1:" + std::to_string(Peer.Port()) + "/x");
        EXPECT_EQ(Rec.Log, "R");
        EXPECT_EQ(Rec.ErrCode, httperrTls);
        EXPECT_EQ(Rec.Status, 404);
        EXPECT_EQ(Cli.TlsFailure(), TTlsFailure::HandshakeFailed);
        EXPECT_EQ(Cli.ErrorText(), "the TLS handshake failed (127.0.0.1)");
    }
    // The next plain request knows nothing of the failure before it.
    Server.Reply("/ok", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    Rec = TRecorder();
    Rec.Attach(Cli);
    Get(Server.Url("/ok"));
    EXPECT_EQ(Rec.Body, "ok");
    EXPECT_EQ(Cli.TlsFailure(), TTlsFailure::None);
    EXPECT_EQ(Cli.ErrorText(), "");
}

// Reads a request head from Connection; false when the peer went first.
bool ReadHead(TTestConnection& Connection) {
    std::string Head;
    while (Head.find("\r\n\r\n") == std::string::npos) {
        const std::string Block = Connection.Receive(4096);
        if (Block.empty()) return false;
        Head += Block;
    }
    return true;
}

const char* const RangeAnswer =
    "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 2-4/10\r\nContent-Length: 3\r\n\r\ncde";

// A connection opened ahead by one client carries the next request of another: the server
// sees one connection, and the client that opened it never reports anything.
TEST_F(HttpCliTest, AConnectionOpenedAheadCarriesAnotherClientsRequest) {
    std::atomic<int> Connections{0};
    Server.HandleRaw([&](TTestConnection& C) {
        ++Connections;
        if (ReadHead(C)) C.Send(RangeAnswer);
    });
    THttpCli Spare;
    TRecorder SpareRec;
    SpareRec.Attach(Spare);
    Spare.URL = Server.Url("/f");
    ASSERT_TRUE(Spare.OpenAhead());
    EXPECT_FALSE(Spare.Busy());
    EXPECT_FALSE(Spare.OpenAhead()) << "one connection at a time";
    ASSERT_TRUE(RunLoopUntil([&] { return Spare.OpenedAhead() && Connections == 1; }));

    THttpCli Elsewhere;
    Elsewhere.URL = Server.Url("/g");
    EXPECT_FALSE(Elsewhere.TakeOpenedConnection(Spare)) << "another address";
    Cli.URL = Server.Url("/f");
    ASSERT_TRUE(Cli.TakeOpenedConnection(Spare));
    EXPECT_FALSE(Spare.OpenedAhead());
    EXPECT_FALSE(Cli.Busy());
    Rec.InsideCall = true;
    ASSERT_TRUE(Cli.GetASync(2, 4));
    Rec.InsideCall = false;
    ASSERT_TRUE(RunLoopUntil([&] { return Rec.Done > 0; }));
    EXPECT_EQ(Rec.Log, "BdR");
    EXPECT_EQ(Rec.Body, "cde");
    EXPECT_EQ(Rec.ErrCode, 0);
    EXPECT_EQ(Rec.Status, 206);
    EXPECT_FALSE(Rec.DoneInsideCall);
    EXPECT_EQ(Connections, 1);
    EXPECT_EQ(SpareRec.Done, 0);
}

// A connection opened ahead that the server closes, before the request or once it came
// without an answer (as a server does with one that waited too long), costs nothing but
// time: the request goes on a connection of its own and gets its answer, and one that could
// not be opened at all is not heard of.
TEST_F(HttpCliTest, ALostConnectionOpenedAheadCostsOnlyTime) {
    struct {
        const char* Name;
        std::function<void(TTestConnection&)> First; // what the server does with the first
    } const Cases[] = {
        {"closed at once", [](TTestConnection& C) { C.ShutdownBoth(); }},
        {"closed once the request came", [](TTestConnection& C) { ReadHead(C); }},
        {"reset once the request came",
         [](TTestConnection& C) {
             C.Receive(5);
             C.ResetOnClose();
         }},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTestHttpServer Peer;
        std::atomic<int> Connections{0};
        Peer.HandleRaw([&](TTestConnection& C) {
            if (++Connections == 1)
                Case.First(C);
            else if (ReadHead(C))
                C.Send(RangeAnswer);
        });
        THttpCli Spare;
        TRecorder SpareRec;
        SpareRec.Attach(Spare);
        Spare.URL = Peer.Url("/f");
        ASSERT_TRUE(Spare.OpenAhead());
        RunLoopUntil([&] { return Spare.OpenedAhead(); });
        Rec = TRecorder();
        Rec.Attach(Cli);
        Cli.URL = Peer.Url("/f");
        Cli.TakeOpenedConnection(Spare); // perhaps lost already
        ASSERT_TRUE(Cli.GetASync(2, 4));
        ASSERT_TRUE(RunLoopUntil([&] { return Rec.Done > 0; }));
        EXPECT_EQ(Rec.Log, "BdR");
        EXPECT_EQ(Rec.Body, "cde");
        EXPECT_EQ(Rec.ErrCode, 0);
        EXPECT_EQ(Connections, 2);
        EXPECT_EQ(SpareRec.Done, 0);
    }

    std::uint16_t RefusedPort = 0;
    SocketClose(SocketListenLoopback(RefusedPort)); // a port where nobody listens
    THttpCli Nowhere;
    TRecorder NowhereRec;
    NowhereRec.Attach(Nowhere);
    Nowhere.URL = "http://127.0.0.1:" + std::to_string(RefusedPort) + "/f";
    ASSERT_TRUE(Nowhere.OpenAhead());
    // Idle again once the connection failed: it may open another.
    bool Reopened = false;
    EXPECT_TRUE(RunLoopUntil([&] { return Reopened = Reopened || Nowhere.OpenAhead(); }));
    EXPECT_FALSE(Nowhere.OpenedAhead());
    EXPECT_EQ(NowhereRec.Done, 0);
}

} // namespace
