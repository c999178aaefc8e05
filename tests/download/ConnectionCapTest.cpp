// Servers that do not take every connection: a cap on connections at once (503 beyond it),
// "come back later" with Retry-After, and parts that wait while others could use their
// connection.

#include <atomic>
#include <chrono>
#include <ctime>

#include "DownloadFixture.h"
#include "download/RetryAfter.h"
#include "platform/Thread.h"

namespace {

using TClock = std::chrono::steady_clock;

std::int64_t MsBetween(TClock::time_point A, TClock::time_point B) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(B - A).count();
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") SecondsAhead from now.
std::string HttpDate(std::int64_t SecondsAhead) {
    const std::time_t At = std::time(nullptr) + SecondsAhead;
    char Text[64];
    std::strftime(Text, sizeof Text, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&At));
    return Text;
}

std::string Refusal(int Status, const std::string& RetryAfter) {
    return TestStatusLine(Status) +
           (RetryAfter.empty() ? "" : "Retry-After: " + RetryAfter + "\r\n") +
           "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

// When each GET for a path arrived, in order.
struct TArrivals {
    TCriticalSection Lock;
    std::vector<TClock::time_point> Times;
    void Add() {
        TLock Hold(Lock);
        Times.push_back(TClock::now());
    }
    std::vector<TClock::time_point> Get() {
        TLock Hold(Lock);
        return Times;
    }
};

// A server that serves at most Cap requests at once and answers the others 503, as sites
// that cap the connections of an address do, until the cap is lifted. It counts the
// refusals, and the most requests it served at once after the lift.
struct TCappedServer {
    std::atomic<int> Cap{2};
    std::atomic<int> Active{0};
    std::atomic<int> Refused{0};
    std::atomic<int> MostAfterLift{0};
    std::atomic<bool> Lifted{false};
};

void ServeCapped(TTestHttpServer& Server, const std::string& Content,
                 std::shared_ptr<TCappedServer> State) {
    TTestFile File{Content};
    File.BlockSize = 8192;
    File.BlockDelayMs = 20; // about 400 KB/s per connection
    Server.Handle("/f.bin", [File, State](const TTestRequest& R, TTestConnection& C) {
        if (R.Method != "GET") return ServeFileRequest(File, R, C);
        const int Now = ++State->Active;
        if (!State->Lifted && Now > State->Cap) {
            --State->Active;
            ++State->Refused;
            C.Send(Refusal(503, ""));
            return;
        }
        if (State->Lifted)
            for (int Seen = State->MostAfterLift;
                 Now > Seen && !State->MostAfterLift.compare_exchange_weak(Seen, Now);) {
            }
        ServeFileRequest(File, R, C);
        --State->Active;
    });
}

class ConnectionCapTest : public DownloadTest {};

// A server that says when to come back is asked again then, not sooner (within a cap on the
// wait); without a time a refusing server still hears from a part at most once a second.
TEST_F(ConnectionCapTest, ARefusedPartComesBackWhenTheServerSays) {
    const std::string Content = MakeContent(50000); // one part
    struct TCase {
        int Status;
        std::string RetryAfter;
        unsigned CapMs;
        std::int64_t AtLeastMs, AtMostMs;
    } Cases[] = {
        {503, "2", 60000, 1950, 3500},
        {429, "date 3 s ahead", 60000, 1950, 4500}, // a date counts in whole seconds
        {503, "3600", 1500, 1450, 3000},            // beyond the cap
        {503, "", 60000, 950, 2500},
        {429, "soon", 60000, 950, 2500}, // unreadable: as if there were none
    };
    int Index = 0;
    for (const TCase& Case : Cases) {
        const std::string Path = "/r" + std::to_string(Index++) + ".bin";
        SCOPED_TRACE(Path + " " + std::to_string(Case.Status) + " " + Case.RetryAfter);
        auto Arrivals = std::make_shared<TArrivals>();
        Server.Handle(Path, [=](const TTestRequest& R, TTestConnection& C) {
            if (R.Method != "GET") return ServeFileRequest({Content}, R, C);
            Arrivals->Add();
            if (Arrivals->Get().size() == 1)
                C.Send(Refusal(Case.Status,
                               Case.RetryAfter[0] == 'd' ? HttpDate(3) : Case.RetryAfter));
            else
                ServeFileRequest({Content}, R, C);
        });
        Job = NewJob(Path);
        Job->RetryAfterMaxMs = Case.CapMs;
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_TRUE(Success) << Job->Outcome().FailureText();
        const auto Times = Arrivals->Get();
        ASSERT_EQ(Times.size(), 2u);
        EXPECT_GE(MsBetween(Times[0], Times[1]), Case.AtLeastMs);
        EXPECT_LE(MsBetween(Times[0], Times[1]), Case.AtMostMs);
    }
}

// A server that refuses everything is not capping connections: the parts back off on their
// own, each asking at most once a second, and --max-tries still ends the run.
TEST_F(ConnectionCapTest, AServerThatRefusesEverythingIsAskedOnceASecondAtMost) {
    auto Arrivals = std::make_shared<std::map<std::string, std::vector<TClock::time_point>>>();
    auto Lock = std::make_shared<TCriticalSection>();
    Server.Handle("/f.bin", [=](const TTestRequest& R, TTestConnection& C) {
        if (R.Method == "HEAD") {
            C.Send(TestStatusLine(200) + "Content-Length: 400000\r\nConnection: close\r\n\r\n");
            return;
        }
        {
            TLock Hold(*Lock);
            (*Arrivals)[R.Header("Range")].push_back(TClock::now());
        }
        C.Send(Refusal(503, ""));
    });
    Job->SetPartCount(4);
    Job->MaxTries = 3;
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_FALSE(Success);
    EXPECT_NE(Job->Outcome().FailureText().find("failed 3 times in a row"), std::string::npos)
        << Job->Outcome().FailureText();
    TLock Hold(*Lock);
    EXPECT_EQ(Arrivals->size(), 4u);
    for (const auto& Range : *Arrivals) {
        SCOPED_TRACE(Range.first);
        EXPECT_LE(Range.second.size(), 3u);
        for (std::size_t I = 1; I < Range.second.size(); ++I)
            EXPECT_GE(MsBetween(Range.second[I - 1], Range.second[I]), 950);
    }
}

// With two connections allowed, the refused parts wait for a connection instead of knocking
// again and again, finished parts hand theirs on, and no byte is fetched twice. When the cap
// is lifted, one more connection now and then finds out, and the job grows again.
TEST_F(ConnectionCapTest, ACappedServerGetsNoMoreRequestsThanItTakes) {
    const std::string Content = MakeContent(2400000); // ten parts of 240000 bytes
    auto State = std::make_shared<TCappedServer>();
    ServeCapped(Server, Content, State);
    Job->SetPartCount(10);
    Job->ConnectionTrialMs = 400; // tries one more every 0.4 to 1.2 s
    Job->TickMs = 200;
    ASSERT_EQ(Job->Start(), 200);
    // Lifted when a third has arrived.
    ASSERT_TRUE(RunLoopUntil([&] { return Job->TotalRcvdSize() >= 800000 || DoneCount > 0; }));
    const int RefusedBeforeLift = State->Refused;
    State->Lifted = true;
    ASSERT_TRUE(WaitDone(30000));
    EXPECT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
    // Eight refused at the start, and each at most once more until the cap showed; then one
    // for each try beyond the cap (at most one a tick while it was on).
    EXPECT_GE(RefusedBeforeLift, 8);
    EXPECT_LE(RefusedBeforeLift, 8 + 8 + 3);
    EXPECT_GT(State->MostAfterLift.load(), 2) << "the job never grew after the cap was lifted";
    // No range was fetched twice: the refused ranges are taken over by the connections that
    // come free, never asked for again one by one.
    std::int64_t Accepted = 0;
    for (const TTestRequest& R : Server.RequestsFor("/f.bin"))
        if (R.Method == "GET") ++Accepted;
    EXPECT_LE(Accepted - State->Refused, 10);
}

// Under a cap of two the eight refused ranges do not cost a connection each: the range that
// gets the first free connection takes over the parked ones after it, and the connections
// that come free later help it as helpers do, in spans sized for two connections.
TEST_F(ConnectionCapTest, UnderACapTheRefusedRangesShareTheFewConnections) {
    const std::string Content = MakeContent(2400000); // ten parts of 240000 bytes
    auto State = std::make_shared<TCappedServer>();
    ServeCapped(Server, Content, State);
    Job->SetPartCount(10);
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone(30000));
    EXPECT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
    std::vector<std::string> Served;
    for (const TTestRequest& R : Server.RequestsFor("/f.bin"))
        if (R.Method == "GET") Served.push_back(R.Header("Range"));
    const auto Connections = static_cast<int>(Served.size()) - State->Refused;
    // Two first ranges, the one that took over the other eight, and a few helpers: one
    // connection a range would be ten.
    EXPECT_LE(Connections, 6) << "served GETs; refused: " << State->Refused;
}

// Once a cap has been learnt, a server that then fails every request is not handing out
// connections: the part that gets the free one still backs off, 0.5, 1, 2 s, instead of
// asking once a second until its tries are used up.
TEST_F(ConnectionCapTest, AfterTheCapIsLearntFailuresStillBackOff) {
    const std::string Content = MakeContent(400000);
    auto Count = std::make_shared<std::atomic<int>>(0);
    auto Arrivals = std::make_shared<std::map<std::string, std::vector<TClock::time_point>>>();
    auto Lock = std::make_shared<TCriticalSection>();
    Server.Handle("/f.bin", [=](const TTestRequest& R, TTestConnection& C) {
        if (R.Method != "GET") return ServeFileRequest({Content}, R, C);
        const int N = (*Count)++;
        if (N == 0) { // the one connection the server takes: cut after 50000 bytes
            TTestFile First{Content};
            First.BlockSize = 10000;
            First.BlockDelayMs = 100;
            First.CloseAfter = 50000;
            return ServeFileRequest(First, R, C);
        }
        {
            TLock Hold(*Lock);
            (*Arrivals)[R.Header("Range")].push_back(TClock::now());
        }
        if (N == 1) { // refused while the first carries data: the cap is one
            C.Pause(200);
            C.Send(Refusal(503, ""));
            return;
        }
        C.Send(TestStatusLine(500) + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    });
    Job->SetPartCount(2);
    Job->RetryFirstDelayMs = 500;
    Job->RetryMaxDelayMs = 2500;
    Job->MaxTries = 5;
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone(30000));
    EXPECT_FALSE(Success);
    // The range asked most often (the part that got the one connection each time): after its
    // second failure in a row it pauses at least 1 s, after its third at least 2 s, where the
    // one-second floor of a refused part would have let it ask every second.
    TLock Hold(*Lock);
    std::vector<TClock::time_point> Times;
    for (const auto& Range : *Arrivals)
        if (Range.second.size() > Times.size()) Times = Range.second;
    ASSERT_GE(Times.size(), 4u);
    std::string Gaps;
    for (std::size_t I = 1; I < Times.size(); ++I)
        Gaps += " " + std::to_string(MsBetween(Times[I - 1], Times[I]));
    EXPECT_GE(MsBetween(Times[2], Times[3]), 1900) << "pauses in ms:" << Gaps;
}

// A part waiting for its next try lends its range: a finished part's connection fetches it
// at once (after the second a refused part must wait) instead of after the long pause.
TEST_F(ConnectionCapTest, AWaitingPartsRangeIsFetchedByAFinishedPart) {
    const std::string Content = MakeContent(400000);
    auto Failed = std::make_shared<std::atomic<bool>>(false);
    Server.Handle("/f.bin", [=](const TTestRequest& R, TTestConnection& C) {
        if (R.Method == "GET" && R.Header("Range") == "bytes=200000-399999" &&
            !Failed->exchange(true)) {
            C.Send(TestStatusLine(500) + "Content-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        TTestFile Slow{Content};
        Slow.BlockSize = 16384;
        Slow.BlockDelayMs = 20; // the first part takes about a quarter of a second
        ServeFileRequest(Slow, R, C);
    });
    Job->SetPartCount(2);
    Job->RetryFirstDelayMs = 20000; // its own pause would be 20 to 30 s
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone(15000)) << "the waiting part's range was not taken over";
    EXPECT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
    EXPECT_EQ(GetRanges(), (std::vector<std::string>{"bytes=0-199999", "bytes=200000-399999",
                                                     "bytes=200000-399999"}));
}

// A server far away (its first byte comes late) that takes one request at a time: the
// connection for the next request is opened while the answer before it still arrives, and
// that request goes out on it, though the server's cap counts it only once it asks. The
// server holds back the last block of each answer until a connection waits without a
// request (for 5 s at most), and notes whether one did.
TEST_F(ConnectionCapTest, TheNextRequestGoesOnAConnectionOpenedWhileTheLastAnswerArrived) {
    const std::string Content = MakeContent(800000);
    struct TServed {
        TCriticalSection Lock;
        bool Busy = false;
        std::vector<bool> OneWaited; // per answer served: a connection waited before its end
    };
    auto State = std::make_shared<TServed>();
    TTestHttpServer* const At = &Server;
    Server.Handle("/f.bin", [=](const TTestRequest& R, TTestConnection& C) {
        std::int64_t First = 0, Last = 0;
        if (R.Method != "GET" || !ParseRangeHeader(R.Header("Range"), First, Last))
            return ServeFileRequest({Content}, R, C);
        // What it is asked reaches it late. It counts a request against its cap once the
        // request has come, as nginx does.
        C.Pause(150);
        bool Refuse = false;
        {
            TLock Hold(State->Lock);
            Refuse = State->Busy;
            State->Busy = true;
        }
        if (Refuse) {
            // Said once the other answer carries data, so that the job learns the cap and the
            // refused range waits for that connection instead of knocking again on its own.
            C.Pause(400);
            C.Send(Refusal(503, ""));
            return;
        }
        const std::string Body = Content.substr(static_cast<std::size_t>(First),
                                                static_cast<std::size_t>(Last - First + 1));
        C.Send(TestStatusLine(206) + "Content-Range: bytes " + std::to_string(First) + "-" +
               std::to_string(Last) + "/" + std::to_string(Content.size()) +
               "\r\nContent-Length: " + std::to_string(Body.size()) +
               "\r\nConnection: close\r\n\r\n");
        constexpr std::size_t Block = 8192; // 20 ms apart: about 400 KB/s
        bool Waited = false;
        for (std::size_t Sent = 0; Sent < Body.size(); Sent += Block) {
            if (Sent + Block >= Body.size())
                for (int I = 0; I < 500 && !(Waited = At->WaitingConnections() > 0); ++I)
                    C.Pause(10);
            C.Send(Body.substr(Sent, Block));
            C.Pause(20);
        }
        TLock Hold(State->Lock);
        State->Busy = false;
        State->OneWaited.push_back(Waited);
    });
    Job->SetPartCount(2);
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
    // The server notes an answer once its last byte is out, perhaps after the job ended.
    const auto OneWaited = [&] {
        TLock Hold(State->Lock);
        return State->OneWaited;
    };
    ASSERT_TRUE(RunLoopUntil([&] { return OneWaited().size() >= 2; }));
    EXPECT_EQ(OneWaited(), (std::vector<bool>{true, false}))
        << "a connection for the second half waited while the first half ended, and none for "
           "a third request";
}

// Retry-After carries seconds or a date in any of HTTP's three forms.
TEST(RetryAfterTest, SecondsAndDatesAreRead) {
    const std::int64_t Now = UnixTimeOf(1994, 11, 6, 8, 49, 30);
    EXPECT_EQ(UnixTimeOf(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(UnixTimeOf(2000, 3, 1, 0, 0, 0), 951868800);
    EXPECT_EQ(UnixTimeOf(2024, 2, 29, 23, 59, 59), 1709251199);
    const struct {
        const char* Value;
        bool Read;
        std::int64_t Ms;
    } Cases[] = {
        {"120", true, 120000},
        {" 0 ", true, 0},
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, 7000},
        {"Sunday, 06-Nov-94 08:49:37 GMT", true, 7000},
        {"Sun Nov  6 08:49:37 1994", true, 7000},
        {"Sun, 06 Nov 1994 08:49:00 GMT", true, 0}, // past: at once
        {"99999999999999999999", true, 86400LL * 365 * 1000},
        {"", false, 0},
        {"-5", false, 0},
        {"1.5", false, 0},
        {"Sun, 06 Nov 1994 GMT", false, 0},
        {"Sun, 32 Nov 1994 08:49:37 GMT", false, 0},
        {"Sun, 06 Nov 1994 25:49:37 GMT", false, 0},
        {"tomorrow", false, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Value);
        std::int64_t Ms = -1;
        EXPECT_EQ(RetryAfterDelayMs(C.Value, Now, Ms), C.Read);
        if (C.Read) {
            EXPECT_EQ(Ms, C.Ms);
        }
    }
}

} // namespace
