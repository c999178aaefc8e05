// Parts that help each other: a part that has fetched its range takes over half of the
// largest range still to come, against a server where one connection is 20 times slower.

#include <atomic>
#include <cstdlib>

#include "DownloadFixture.h"
#include "SavedState.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t Size = 4 * 1024 * 1024; // two parts of 2 MiB
constexpr std::int64_t Half = Size / 2;
constexpr std::size_t Block = 16384;

// What the slow connection got out before the client let it go.
struct TSlowLog {
    std::atomic<std::int64_t> Sent{0};
    std::atomic<bool> Ended{false};
};

bool ParseRangeHeader(const std::string& Value, std::int64_t& First, std::int64_t& Last) {
    if (Value.compare(0, 6, "bytes=") != 0) return false;
    char* End = nullptr;
    First = std::strtoll(Value.c_str() + 6, &End, 10);
    if (*End != '-') return false;
    Last = std::strtoll(End + 1, nullptr, 10);
    return true;
}

// Every range quickly (a block every 2 ms), except the one that begins at SlowBegin: a
// block every 40 ms. Helper, when given, serves the ranges that begin anywhere else.
void ServeUneven(TTestHttpServer& Server, const std::string& Content, std::int64_t SlowBegin,
                 std::shared_ptr<TSlowLog> Log, TTestFile Helper = {},
                 const std::string& Path = "/f.bin") {
    TTestFile Fast{Content};
    Fast.BlockSize = Block;
    Fast.BlockDelayMs = 2;
    Helper.Content = Content;
    Server.Handle(Path, [=](const TTestRequest& R, TTestConnection& C) {
        std::int64_t First = 0, Last = 0;
        if (R.Method != "GET" || !ParseRangeHeader(R.Header("Range"), First, Last))
            return ServeFileRequest(Fast, R, C);
        if (First != SlowBegin) {
            const bool Initial = First == 0 || First == Half;
            return ServeFileRequest(Initial || Helper.StallAfter < 0 ? Fast : Helper, R, C);
        }
        std::string Head = TestStatusLine(206) + "Content-Range: bytes " + std::to_string(First) +
                           "-" + std::to_string(Last) + "/" + std::to_string(Content.size()) +
                           "\r\nContent-Length: " + std::to_string(Last - First + 1) +
                           "\r\nConnection: close\r\n\r\n";
        bool Open = C.Send(Head);
        for (std::int64_t At = First; Open && At <= Last; At += Block) {
            const auto Count =
                static_cast<std::size_t>(std::min<std::int64_t>(Block, Last - At + 1));
            Open = C.Send(Content.substr(static_cast<std::size_t>(At), Count));
            if (Open) Log->Sent += static_cast<std::int64_t>(Count);
            C.Pause(40);
        }
        Log->Ended = true;
    });
}

class HandOverTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        Job->SetPartCount(2);
    }

    // The whole download from a server whose connection for the second half is slow; it must
    // end with the exact bytes.
    void DownloadUneven() {
        ServeUneven(Server, Content, Half, Slow);
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_TRUE(Success) << Job->FailureText();
        EXPECT_EQ(ReadFileText(File("f.bin")), Content);
    }

    // The ranges of the GETs so far, in the order the server got them.
    std::vector<std::string> GetsInOrder(const std::string& Path = "/f.bin") const {
        std::vector<std::string> Ranges;
        for (const TTestRequest& R : Server.RequestsFor(Path))
            if (R.Method == "GET") Ranges.push_back(R.Header("Range"));
        return Ranges;
    }

    // The first byte of the hand-over's range: the GET for a range that ends where the
    // slow range ends but begins inside it. -1 while there is none.
    std::int64_t HandOverStart(std::int64_t SlowBegin, std::int64_t SlowEnd,
                               const std::string& Path = "/f.bin") const {
        for (const std::string& Range : GetsInOrder(Path)) {
            std::int64_t First = 0, Last = 0;
            if (ParseRangeHeader(Range, First, Last) && Last == SlowEnd && First > SlowBegin)
                return First;
        }
        return -1;
    }

    const std::string Content = MakeContent(Size);
    std::shared_ptr<TSlowLog> Slow = std::make_shared<TSlowLog>();
};

// The fast part, done with its half, takes over the upper half of what the slow one still
// lacks; the slow connection is cut where its range now ends, and nothing is asked twice.
TEST_F(HandOverTest, AFinishedPartTakesOverHalfOfTheSlowRange) {
    ASSERT_NO_FATAL_FAILURE(DownloadUneven());

    const std::int64_t Split = HandOverStart(Half, Size - 1);
    ASSERT_GT(Split, Half) << "no hand-over";
    // The upper half of what the slow range still lacked, which was more than 1 MiB.
    EXPECT_GE(Split, (Half + Size) / 2);
    EXPECT_GT(Size - Split, 512 * 1024);
    std::vector<std::string> Gets = GetsInOrder();
    std::sort(Gets.begin(), Gets.end());
    EXPECT_EQ(Gets, (std::vector<std::string>{
                        "bytes=0-" + std::to_string(Half - 1),
                        "bytes=" + std::to_string(Half) + "-" + std::to_string(Size - 1),
                        "bytes=" + std::to_string(Split) + "-" + std::to_string(Size - 1)}));
    // The slow connection delivered its new range and was closed soon after, long before the
    // old end (a few blocks may be on their way when the client closes).
    ASSERT_TRUE(RunLoopUntil([&] { return Slow->Ended.load(); }));
    EXPECT_GE(Slow->Sent.load(), Split - Half);
    EXPECT_LE(Slow->Sent.load(), Split - Half + 8 * static_cast<std::int64_t>(Block));
    EXPECT_EQ(Job->TotalRcvdSize(), Size);
}

// A stop in the middle of a hand-over leaves a state of the current tiling, which a new run
// resumes to the exact bytes, asking only for what is missing. A finished range joins the
// range after it; the last range has none and stays a range of its own.
TEST_F(HandOverTest, AStopInTheMiddleOfAHandOverResumes) {
    struct TCase {
        const char* Path;
        std::int64_t SlowBegin, SlowEnd;
        std::vector<TSavedPart> Tiling; // -1: the split, -2: at least the finished half
    } Cases[] = {
        {"/first-slow.bin", 0, Half - 1, {{0, -1, 0}, {-1, Half - 1, 0}, {Half, Size - 1, Half}}},
        {"/last-slow.bin", Half, Size - 1, {{0, -1, -2}, {-1, Size - 1, 0}}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Path);
        const std::string Name = std::string(C.Path).substr(1);
        TTestFile Helper;
        Helper.BlockSize = Block;
        Helper.StallAfter = 200000; // the helper's range stays unfinished
        ServeUneven(Server, Content, C.SlowBegin, std::make_shared<TSlowLog>(), Helper, C.Path);
        Job = NewJob(C.Path);
        Job->SetPartCount(2);
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(
            RunLoopUntil([&] { return HandOverStart(C.SlowBegin, C.SlowEnd, C.Path) > 0; }));
        RunLoopFor(300);
        Job->Stop();
        ASSERT_TRUE(WaitDone());
        EXPECT_FALSE(Success);

        const std::int64_t Split = HandOverStart(C.SlowBegin, C.SlowEnd, C.Path);
        const std::vector<TSavedPart> State = ReadSavedState(U8(File(Name + ".~qmvt2")));
        ASSERT_EQ(State.size(), C.Tiling.size());
        const std::string Temp = ReadFileText(File(Name + ".~qmvt"));
        ASSERT_EQ(Temp.size(), Content.size());
        for (std::size_t I = 0; I < State.size(); ++I) {
            const TSavedPart& S = State[I];
            const TSavedPart& W = C.Tiling[I];
            SCOPED_TRACE(I);
            EXPECT_EQ(S.Start, W.Start == -1 ? Split : W.Start);
            EXPECT_EQ(S.End, W.End == -1 ? Split - 1 : W.End);
            if (W.Rcvd == -2) {
                EXPECT_GE(S.Rcvd, Half);
            } else if (W.Rcvd > 0) {
                EXPECT_EQ(S.Rcvd, W.Rcvd);
            }
            EXPECT_EQ(Temp.substr(S.Start, S.Rcvd), Content.substr(S.Start, S.Rcvd));
        }

        Server.ServeFile(C.Path, {Content});
        const std::size_t Earlier = GetsInOrder(C.Path).size();
        Job = NewJob(C.Path);
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_TRUE(Success) << Job->FailureText();
        EXPECT_EQ(ReadFileText(File(Name)), Content);
        EXPECT_FALSE(fs::exists(File(Name + ".~qmvt2")));
        const std::vector<std::string> All = GetsInOrder(C.Path);
        std::vector<std::string> Resumed(All.begin() + static_cast<std::ptrdiff_t>(Earlier),
                                         All.end());
        std::sort(Resumed.begin(), Resumed.end());
        std::vector<std::string> Wanted = MissingRanges(State);
        std::sort(Wanted.begin(), Wanted.end());
        EXPECT_EQ(Resumed, Wanted);
    }
}

// A state written before parts helped each other (no validators, ranges of a plain split)
// resumes, and its parts help each other too: the part that had less left takes over.
TEST_F(HandOverTest, AStateOfAnEarlierVersionResumesAndHandsOver) {
    const std::int64_t Missing = 1024 * 1024;
    std::string Temp = Content;
    std::fill(Temp.begin() + (Half - Missing), Temp.end(), '\0');
    Write("f.bin.~qmvt", Temp);
    Write("f.bin.~qmvt2", "[Part_1]\r\nStartOffset=0\r\nEndOffset=" + std::to_string(Half - 1) +
                              "\r\nRcvdSize=" + std::to_string(Half - Missing) +
                              "\r\n[Part_2]\r\nStartOffset=" + std::to_string(Half) +
                              "\r\nEndOffset=" + std::to_string(Size - 1) + "\r\nRcvdSize=0\r\n");
    ASSERT_NO_FATAL_FAILURE(DownloadUneven());
    const std::int64_t Split = HandOverStart(Half, Size - 1);
    ASSERT_GT(Split, Half) << "no hand-over";
    std::vector<std::string> Gets = GetsInOrder();
    std::sort(Gets.begin(), Gets.end());
    EXPECT_EQ(Gets, (std::vector<std::string>{
                        "bytes=" + std::to_string(Half - Missing) + "-" + std::to_string(Half - 1),
                        "bytes=" + std::to_string(Half) + "-" + std::to_string(Size - 1),
                        "bytes=" + std::to_string(Split) + "-" + std::to_string(Size - 1)}));
}

} // namespace
