// Servers that refuse, expire their links or change the file under a run: a refusal that
// stays ends the run with its cause and keeps the state, failures that may pass are asked
// again, every request follows the redirects of the address the user gave afresh, and no
// bytes of another version of the file are written.

#include "DownloadFixture.h"

#include <atomic>
#include <chrono>

#include "SavedState.h"
#include "TestProxy.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t Size = 200000;
// The range of the second of five parts; the hostile answers go to any GET that asks
// bytes of it.
constexpr std::size_t HostileFirst = 40000, HostileLast = 79999;

bool AsksHostileBytes(const TTestRequest& R) {
    const std::string Range = R.Header("Range");
    if (R.Method != "GET" || Range.compare(0, 6, "bytes=") != 0) return false;
    const std::size_t First = std::stoul(Range.substr(6));
    const std::size_t Last = std::stoul(Range.substr(Range.find('-') + 1));
    return First <= HostileLast && Last >= HostileFirst;
}

std::string Head(const std::string& StatusLine, const std::string& Fields = "") {
    return "HTTP/1.1 " + StatusLine + "\r\n" + Fields + "Connection: close\r\n\r\n";
}

std::string Partial(const std::string& Content, std::size_t First, std::size_t Last,
                    const std::string& Fields) {
    return Head("206 Partial Content",
                "Content-Range: bytes " + std::to_string(First) + "-" + std::to_string(Last) + "/" +
                    std::to_string(Content.size()) +
                    "\r\nContent-Length: " + std::to_string(Last - First + 1) + "\r\n" + Fields) +
           Content.substr(First, Last - First + 1);
}

// "bytes=A-B" of a request, as offsets.
void AskedRange(const TTestRequest& R, std::size_t& First, std::size_t& Last) {
    const std::string Range = R.Header("Range");
    First = std::stoul(Range.substr(6));
    Last = std::stoul(Range.substr(Range.find('-') + 1));
}

class RefusalTest : public DownloadTest {
protected:
    // HEAD and every GET outside the hostile range answered for Content; GETs into it get
    // Answers[0], Answers[1] ... in turn, the last one for ever; "" serves the file.
    void ServeHostileRange(const std::string& Path, const std::string& Content,
                           std::vector<std::string> Answers) {
        auto Asked = std::make_shared<std::atomic<std::size_t>>(0);
        Server.Handle(Path, [=](const TTestRequest& R, TTestConnection& C) {
            if (!AsksHostileBytes(R)) return ServeFileRequest({Content}, R, C);
            const std::size_t Turn = std::min((*Asked)++, Answers.size() - 1);
            if (Answers[Turn].empty()) return ServeFileRequest({Content}, R, C);
            if (Answers[Turn] == "close") return; // no answer at all
            C.Send(Answers[Turn]);
        });
    }
    std::size_t HostileGets(const std::string& Path) const {
        std::size_t Count = 0;
        for (const TTestRequest& R : Server.RequestsFor(Path))
            Count += AsksHostileBytes(R);
        return Count;
    }
    // A failed run that kept what it had for a later one.
    void ExpectStateKept(const std::string& Name) const {
        EXPECT_FALSE(fs::exists(File(Name)));
        EXPECT_TRUE(fs::exists(File(Name + ".~qmvt")));
        EXPECT_FALSE(ReadSavedState(PathOf(Name + ".~qmvt2")).empty());
    }
};

// An answer that refuses the bytes, or one that cannot be used, on three tries in a row
// ends the run with its cause; the bytes that did arrive stay for a later run.
TEST_F(RefusalTest, ARefusalThatStaysEndsTheRunAfterThreeTries) {
    const std::string Content = MakeContent(Size);
    const std::string Body = Content.substr(HostileFirst, HostileLast - HostileFirst + 1);
    Server.Redirect("/loop", 302, "/loop");
    struct TCase {
        const char* Why;
        std::string Answer;
        const char* Cause;
    } Cases[] = {
        {"403", Head("403 Forbidden", "Content-Length: 9\r\n") + "forbidden",
         "the server answered 403 Forbidden for bytes "},
        {"404", Head("404 Not Found", "Content-Length: 0\r\n"),
         "the server answered 404 Not Found for bytes "},
        {"410", Head("410 Gone", "Content-Length: 0\r\n"),
         "the server answered 410 Gone for bytes "},
        {"a redirect to itself, beyond the limit",
         Head("302 Found", "Location: /loop\r\nContent-Length: 0\r\n"),
         "the server answered 302 Found for bytes "},
        {"two lengths",
         Head("206 Partial Content", "Content-Range: bytes 40000-79999/200000\r\n"
                                     "Content-Length: 40000\r\nContent-Length: 39999\r\n") +
             Body,
         "the server's answer gives two different Content-Length values"},
        {"a Content-Range start with a sign",
         Head("206 Partial Content", "Content-Range: bytes +00040000-79999/200000\r\n"
                                     "Content-Length: 40000\r\n") +
             Body,
         "the server answered 206 Partial Content with the Content-Range \"bytes "
         "+00040000-79999/200000\" for bytes "},
    };
    int Number = 0;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        const std::string Name = "p" + std::to_string(++Number) + ".bin";
        ServeHostileRange("/" + Name, Content, {C.Answer});
        Job = NewJob("/" + Name);
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_FALSE(Success);
        EXPECT_TRUE(Job->Outcome().Refused());
        const std::string Text = Job->Outcome().FailureText();
        EXPECT_NE(Text.find(C.Cause), std::string::npos) << Text;
        EXPECT_NE(Text.find(", 3 times in a row"), std::string::npos) << Text;
        // Three tries of the range (or of the parts it was shared among), not a stream.
        EXPECT_GE(HostileGets("/" + Name), 3u);
        EXPECT_LE(HostileGets("/" + Name), 6u);
        ExpectStateKept(Name);
    }
}

// Answers that say "not now" and failed connections are asked again until they pass, and
// only refusals in a row count: one that may pass in between starts the count again.
TEST_F(RefusalTest, FailuresThatMayPassAreAskedAgain) {
    const std::string Content = MakeContent(Size);
    const std::string Busy = Head("503 Service Unavailable", "Content-Length: 0\r\n");
    const std::string Forbidden = Head("403 Forbidden", "Content-Length: 0\r\n");
    struct TCase {
        const char* Why;
        std::vector<std::string> Answers;
    } Cases[] = {
        {"503", {Busy, Busy, Busy, Busy, ""}},
        {"429", {Head("429 Too Many Requests", "Content-Length: 0\r\n"), ""}},
        {"408 and 500",
         {Head("408 Request Timeout", "Content-Length: 0\r\n"),
          Head("500 Internal Server Error", "Content-Length: 0\r\n"),
          Head("408 Request Timeout", "Content-Length: 0\r\n"), ""}},
        {"connections closed without an answer", {"close", "close", "close", "close", ""}},
        {"refusals with a 503 between", {Forbidden, Forbidden, Busy, Forbidden, Forbidden, ""}},
    };
    int Number = 0;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        const std::string Name = "t" + std::to_string(++Number) + ".bin";
        ServeHostileRange("/" + Name, Content, C.Answers);
        Job = NewJob("/" + Name);
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_TRUE(Success) << Job->Outcome().FailureText();
        EXPECT_FALSE(Job->Outcome().Refused());
        EXPECT_TRUE(ReadFileText(File(Name)) == Content);
        EXPECT_GE(HostileGets("/" + Name), C.Answers.size());
    }
}

// A range that never gets a byte ends the run once its time is up, whatever the failures.
TEST_F(RefusalTest, NoRangeWaitsForEver) {
    const std::string Content = MakeContent(Size);
    ServeHostileRange("/f.bin", Content,
                      {Head("503 Service Unavailable", "Content-Length: 0\r\n")});
    Job->NoProgressLimitMs = 2000;
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_FALSE(Success);
    EXPECT_FALSE(Job->Outcome().Refused());
    EXPECT_EQ(Job->Outcome().FailureKind(), TFailureKind::Interrupted);
    EXPECT_NE(
        Job->Outcome().FailureText().find("nothing of a range arrived in 2 s; the last try: the "
                                          "server answered 503 Service Unavailable for bytes "),
        std::string::npos)
        << Job->Outcome().FailureText();
    ExpectStateKept("f.bin");
}

// A signed link that expires: the address redirects to a link valid for a short while, and
// one part's connection is cut before its body. Its next request, after the link has expired, asks
// the address again and gets a fresh link instead of a 403.
TEST_F(RefusalTest, EveryRequestFollowsTheRedirectsAfresh) {
    const std::string Content = MakeContent(1000000);
    using TClock = std::chrono::steady_clock;
    const auto Epoch = TClock::now();
    auto Now = [Epoch] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - Epoch).count();
    };
    auto Expired = std::make_shared<std::atomic<int>>(0);
    auto Cut = std::make_shared<std::atomic<bool>>(false);
    Server.Handle("/f.bin", [Now](const TTestRequest&, TTestConnection& C) {
        C.Send(Head("302 Found", "Location: /signed/f.bin?until=" + std::to_string(Now() + 1000) +
                                     "\r\nContent-Length: 0\r\n"));
    });
    Server.Handle("/signed/f.bin", [=](const TTestRequest& R, TTestConnection& C) {
        const std::string Until = R.Target.substr(R.Target.find("until=") + 6);
        if (Now() > std::stoll(Until)) {
            ++*Expired;
            C.Send(Head("403 Forbidden", "Content-Length: 0\r\n"));
            return;
        }
        TTestFile File{Content};
        if (R.Header("Range") == "bytes=200000-399999" && !Cut->exchange(true))
            File.CloseAfter = 0; // before any byte: the part pauses before it asks again
        ServeFileRequest(File, R, C);
    });
    Job->RetryFirstDelayMs = 1500; // the cut part asks again once its link has expired
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_TRUE(ReadFileText(File("f.bin")) == Content);
    EXPECT_EQ(*Expired, 0);
    // Every GET went to the address given, and was sent on to a link of its own.
    std::size_t Gets = 0, SignedGets = 0;
    for (const TTestRequest& R : Server.Requests()) {
        if (R.Method != "GET") continue;
        if (R.Target == "/f.bin") ++Gets;
        if (R.Target.compare(0, 14, "/signed/f.bin?") == 0) ++SignedGets;
    }
    EXPECT_GE(Gets, 6u); // five parts and the cut one again
    EXPECT_EQ(SignedGets, Gets);
}

// The redirect of the address now leads to another file: of another size, the run ends as
// for a replaced file and keeps nothing; of the same size with other validators, it begins
// again and ends with the new file, never a mix.
TEST_F(RefusalTest, ARedirectToAnotherFileIsAReplacedFile) {
    const std::string Old = MakeContent(Size, 1);
    struct TCase {
        const char* Why;
        std::string New;
        bool Kept;
    } Cases[] = {
        {"another size", MakeContent(Size + 500, 2), false},
        {"the same size, another ETag", MakeContent(Size, 3), true},
    };
    int Number = 0;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        const std::string Name = "/r" + std::to_string(++Number) + ".bin";
        TTestFile Before{Old}, After{C.New};
        Before.ETag = "\"old\"";
        After.ETag = "\"new\"";
        auto Gets = std::make_shared<std::atomic<int>>(0);
        Server.Handle(Name, [Name, Gets](const TTestRequest& R, TTestConnection& Conn) {
            // The probe and the first part still reach the old file.
            const bool ToOld = R.Method == "HEAD" || (*Gets)++ < 1;
            Conn.Send(Head("302 Found", std::string("Location: ") + (ToOld ? "/old" : "/new") +
                                            Name + "\r\nContent-Length: 0\r\n"));
        });
        Server.ServeFile("/old" + Name, Before);
        Server.ServeFile("/new" + Name, After);
        Job = NewJob(Name);
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Success, C.Kept) << Job->Outcome().FailureText();
        EXPECT_FALSE(Job->Outcome().Refused());
        const std::string Saved = Name.substr(1);
        if (C.Kept) {
            EXPECT_TRUE(ReadFileText(File(Saved)) == C.New);
        } else {
            EXPECT_NE(Job->Outcome().FailureText().find("replaced on the server"),
                      std::string::npos)
                << Job->Outcome().FailureText();
            EXPECT_FALSE(fs::exists(File(Saved)));
            EXPECT_FALSE(fs::exists(File(Saved + ".~qmvt")));
            EXPECT_FALSE(fs::exists(File(Saved + ".~qmvt2")));
        }
    }
}

// A cache that ignores If-Range answers with ranges of the version it holds. Those bytes
// are never written into the probed version: the run begins again with that version's
// validators, and ends with it whole; ranges of ever other versions end the run.
TEST_F(RefusalTest, RangesOfAnotherVersionAreNeverWritten) {
    const std::string Probed = MakeContent(Size, 1), Cached = MakeContent(Size, 2);
    struct TCase {
        const char* Why;
        std::function<std::string(int Answer)> Validators; // of the cache's Nth range
        bool Whole;
    } Cases[] = {
        {"another ETag", [](int) { return std::string("ETag: \"cached\"\r\n"); }, true},
        {"another Last-Modified",
         [](int) { return std::string("Last-Modified: Tue, 03 Nov 2026 10:00:00 GMT\r\n"); }, true},
        {"a new version in every answer",
         [](int N) { return "ETag: \"v" + std::to_string(N) + "\"\r\n"; }, false},
    };
    int Number = 0;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        const std::string Name = "/v" + std::to_string(++Number);
        TTestFile Origin{Probed};
        Origin.ETag = "\"probed\"";
        Origin.LastModified = "Sun, 01 Nov 2026 10:00:00 GMT";
        auto Answers = std::make_shared<std::atomic<int>>(0);
        Server.Handle(Name, [=](const TTestRequest& R, TTestConnection& Conn) {
            if (R.Method == "HEAD") return ServeFileRequest(Origin, R, Conn);
            std::size_t First, Last;
            AskedRange(R, First, Last);
            Conn.Send(Partial(Cached, First, Last, C.Validators((*Answers)++)));
        });
        Job = NewJob(Name);
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Success, C.Whole) << Job->Outcome().FailureText();
        const std::string Saved = Name.substr(1);
        if (C.Whole) {
            EXPECT_TRUE(ReadFileText(File(Saved)) == Cached);
        } else {
            EXPECT_NE(Job->Outcome().FailureText().find("ranges of different versions"),
                      std::string::npos)
                << Job->Outcome().FailureText();
            EXPECT_FALSE(fs::exists(File(Saved)));
            EXPECT_FALSE(fs::exists(File(Saved + ".~qmvt")));
        }
    }
}

// Through a proxy, every failure says so: a refusal the proxy made itself, an answer that
// cannot be read, and a probe that the proxy refuses.
TEST_F(RefusalTest, FailuresThroughAProxyNameIt) {
    const std::string Content = MakeContent(Size);
    Server.ServeFile("/f.bin", {Content});
    struct TCase {
        const char* Why;
        std::string GetAnswer; // the proxy's own answer to GETs; HEADs pass
        const char* Cause;
    } Cases[] = {
        {"403", Head("403 Forbidden", "Content-Length: 0\r\n"),
         "the server answered 403 Forbidden (through the proxy "},
        {"two lengths",
         Head("206 Partial Content", "Content-Length: 5\r\nContent-Length: 6\r\n") + "12345",
         "the server's answer gives two different Content-Length values (through the proxy "},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        for (const char* Name : {"f.bin", "f.bin.~qmvt", "f.bin.~qmvt2"})
            fs::remove(File(Name));
        TTestHttpServer Proxy;
        const TTestHandler Relay = TestProxyHandler();
        const std::string Answer = C.GetAnswer;
        Proxy.HandleAll([Relay, Answer](const TTestRequest& R, TTestConnection& Conn) {
            if (R.Method == "HEAD") return Relay(R, Conn);
            Conn.Send(Answer);
        });
        const std::string Name = "127.0.0.1:" + std::to_string(Proxy.Port());
        Job = NewJob();
        Job->Proxy.Http = Name;
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_FALSE(Success);
        EXPECT_TRUE(Job->Outcome().Refused());
        const std::string Text = Job->Outcome().FailureText();
        EXPECT_NE(Text.find(C.Cause + Name + ")"), std::string::npos) << Text;
        EXPECT_NE(Text.find(", 3 times in a row"), std::string::npos) << Text;
    }
    TTestHttpServer Proxy;
    Proxy.HandleAll([](const TTestRequest&, TTestConnection& Conn) {
        Conn.Send(Head("403 Forbidden", "Content-Length: 0\r\n"));
    });
    const std::string Name = "127.0.0.1:" + std::to_string(Proxy.Port());
    Job = NewJob();
    Job->Proxy.Http = Name;
    EXPECT_EQ(Job->Start(), 403);
    EXPECT_EQ(Job->Outcome().FailureText(),
              "the server answered 403 Forbidden (through the proxy " + Name + ")");
}

} // namespace
