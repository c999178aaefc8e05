// Parts that help each other: a part that has fetched its range takes over half of what the
// largest range has not yet asked for, against a server where some connections are 20 times
// slower than the others. No answer is cut for it: the server sends every byte once.

#include <atomic>
#include <cstdlib>

#include "DownloadFixture.h"
#include "SavedState.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t MiB = 1024 * 1024;
constexpr std::int64_t Size = 8 * MiB; // two parts of 4 MiB
constexpr std::int64_t Half = Size / 2;
constexpr std::size_t Block = 16384;

// What the server sent, and whether any answer ended before its last byte.
struct TSentLog {
    std::atomic<std::int64_t> Sent{0};
    std::atomic<int> Cut{0};
};

bool ParseRangeHeader(const std::string& Value, std::int64_t& First, std::int64_t& Last) {
    if (Value.compare(0, 6, "bytes=") != 0) return false;
    char* End = nullptr;
    First = std::strtoll(Value.c_str() + 6, &End, 10);
    if (*End != '-') return false;
    Last = std::strtoll(End + 1, nullptr, 10);
    return true;
}

// Answers beginning in [SlowFrom, SlowTo) come a block every 40 ms, the others a block every
// 2 ms. Every answer after the first StallAfterHandOver bytes of a hand-over's (one that
// begins off a whole MiB, where no span of a part's own begins) stalls when that is set.
void ServeUneven(TTestHttpServer& Server, const std::string& Content, std::int64_t SlowFrom,
                 std::int64_t SlowTo, std::shared_ptr<TSentLog> Log,
                 const std::string& Path = "/f.bin", std::int64_t StallAfterHandOver = -1) {
    Server.Handle(Path, [=](const TTestRequest& R, TTestConnection& C) {
        std::int64_t First = 0, Last = 0;
        if (R.Method != "GET" || !ParseRangeHeader(R.Header("Range"), First, Last))
            return ServeFileRequest({Content}, R, C);
        const bool Slow = First >= SlowFrom && First < SlowTo;
        const bool Stalls = StallAfterHandOver >= 0 && First % MiB != 0;
        std::string Head = TestStatusLine(206) + "Content-Range: bytes " + std::to_string(First) +
                           "-" + std::to_string(Last) + "/" + std::to_string(Content.size()) +
                           "\r\nContent-Length: " + std::to_string(Last - First + 1) +
                           "\r\nConnection: close\r\n\r\n";
        bool Open = C.Send(Head);
        std::int64_t At = First;
        for (; Open && At <= Last; At += Block) {
            if (Stalls && At - First >= StallAfterHandOver) return C.Stall();
            const auto Count =
                static_cast<std::size_t>(std::min<std::int64_t>(Block, Last - At + 1));
            Open = C.Send(Content.substr(static_cast<std::size_t>(At), Count));
            if (Open) Log->Sent += static_cast<std::int64_t>(Count);
            C.Pause(Slow ? 40 : 2);
        }
        if (At <= Last) ++Log->Cut;
    });
}

class HandOverTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        Job->SetPartCount(2);
    }

    // The whole download from a server whose answers for the start of the second half are
    // slow; it must end with the exact bytes, each of the Missing ones sent once.
    void DownloadUneven(std::int64_t Missing = Size) {
        ServeUneven(Server, Content, Half, Half + 2 * MiB, Log);
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_TRUE(Success) << Job->FailureText();
        EXPECT_EQ(ReadFileText(File("f.bin")), Content);
        EXPECT_EQ(Job->TotalRcvdSize(), Size);
        EXPECT_EQ(Log->Sent.load(), Missing);
        EXPECT_EQ(Log->Cut.load(), 0);
    }

    // The ranges of the GETs so far, in the order the server got them.
    std::vector<std::string> GetsInOrder(const std::string& Path = "/f.bin") const {
        std::vector<std::string> Ranges;
        for (const TTestRequest& R : Server.RequestsFor(Path))
            if (R.Method == "GET") Ranges.push_back(R.Header("Range"));
        return Ranges;
    }

    // The first byte of the first hand-over: its GET is the first to begin off a whole MiB,
    // where the parts' own spans begin. -1 while there is none.
    std::int64_t HandOverStart(const std::string& Path = "/f.bin") const {
        for (const std::string& Range : GetsInOrder(Path)) {
            std::int64_t First = 0, Last = 0;
            if (ParseRangeHeader(Range, First, Last) && First % MiB != 0) return First;
        }
        return -1;
    }

    const std::string Content = MakeContent(Size);
    std::shared_ptr<TSentLog> Log = std::make_shared<TSentLog>();
};

// Each part asks for its range a MiB at a time. The fast part, done with its half, takes over
// the upper half of what the slow one has not asked for yet (the slow one is fetching its
// first MiB): from 5 MiB + 1.5 MiB. The slow connection is never cut.
TEST_F(HandOverTest, AFinishedPartTakesOverHalfOfWhatTheSlowRangeHasNotAskedFor) {
    ASSERT_NO_FATAL_FAILURE(DownloadUneven());
    EXPECT_EQ(HandOverStart(), Half + MiB + 3 * MiB / 2);
    std::vector<std::string> Gets = GetsInOrder();
    ASSERT_GE(Gets.size(), 2u);
    std::sort(Gets.begin(), Gets.begin() + 2);
    EXPECT_EQ(Gets[0], "bytes=0-" + std::to_string(MiB - 1));
    EXPECT_EQ(Gets[1], "bytes=" + std::to_string(Half) + "-" + std::to_string(Half + MiB - 1));
}

// The requests of a resumed run, merged: the bytes they ask for, as "first-last" pieces.
std::vector<std::pair<std::int64_t, std::int64_t>> Merged(std::vector<std::string> Ranges) {
    std::vector<std::pair<std::int64_t, std::int64_t>> Pieces;
    for (const std::string& Range : Ranges) {
        std::int64_t First = 0, Last = 0;
        if (ParseRangeHeader(Range, First, Last)) Pieces.push_back({First, Last});
    }
    std::sort(Pieces.begin(), Pieces.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> Out;
    for (const auto& P : Pieces)
        if (!Out.empty() && Out.back().second + 1 == P.first)
            Out.back().second = P.second;
        else
            Out.push_back(P);
    return Out;
}

// A stop in the middle of a hand-over leaves a state of the current tiling, which a new run
// resumes to the exact bytes, asking once for what is missing and for nothing else. A
// finished range joins the range after it; the last range has none and stays a range of
// its own.
TEST_F(HandOverTest, AStopInTheMiddleOfAHandOverResumes) {
    struct TCase {
        const char* Path;
        std::int64_t SlowFrom, SlowTo;
        std::vector<TSavedPart> Tiling; // -1: the split, -2: at least the finished half
    } Cases[] = {
        {"/first-slow.bin", 0, 2 * MiB, {{0, -1, 0}, {-1, Half - 1, 0}, {Half, Size - 1, Half}}},
        {"/last-slow.bin", Half, Half + 2 * MiB, {{0, -1, -2}, {-1, Size - 1, 0}}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Path);
        const std::string Name = std::string(C.Path).substr(1);
        ServeUneven(Server, Content, C.SlowFrom, C.SlowTo, std::make_shared<TSentLog>(), C.Path,
                    200000); // the helper's range stays unfinished
        Job = NewJob(C.Path);
        Job->SetPartCount(2);
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(RunLoopUntil([&] { return HandOverStart(C.Path) > 0; }));
        RunLoopFor(300);
        Job->Stop();
        ASSERT_TRUE(WaitDone());
        EXPECT_FALSE(Success);

        const std::int64_t Split = HandOverStart(C.Path);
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
        const std::vector<std::string> Resumed(All.begin() + static_cast<std::ptrdiff_t>(Earlier),
                                               All.end());
        std::int64_t Asked = 0, Missing = 0;
        for (const auto& P : Merged(Resumed))
            Asked += P.second - P.first + 1;
        for (const TSavedPart& S : State)
            Missing += S.End - S.Start + 1 - S.Rcvd;
        EXPECT_EQ(Merged(Resumed), Merged(MissingRanges(State)));
        EXPECT_EQ(Asked, Missing); // nothing asked twice
    }
}

// A state written before parts helped each other (no validators, ranges of a plain split)
// resumes, and its parts help each other too: the part that had less left takes over.
TEST_F(HandOverTest, AStateOfAnEarlierVersionResumesAndHandsOver) {
    std::string Temp = Content;
    std::fill(Temp.begin() + (Half - MiB), Temp.end(), '\0');
    Write("f.bin.~qmvt", Temp);
    Write("f.bin.~qmvt2", "[Part_1]\r\nStartOffset=0\r\nEndOffset=" + std::to_string(Half - 1) +
                              "\r\nRcvdSize=" + std::to_string(Half - MiB) +
                              "\r\n[Part_2]\r\nStartOffset=" + std::to_string(Half) +
                              "\r\nEndOffset=" + std::to_string(Size - 1) + "\r\nRcvdSize=0\r\n");
    ASSERT_NO_FATAL_FAILURE(DownloadUneven(Size - (Half - MiB)));
    EXPECT_EQ(HandOverStart(), Half + MiB + 3 * MiB / 2);
    std::vector<std::string> Gets = GetsInOrder();
    ASSERT_GE(Gets.size(), 2u);
    std::sort(Gets.begin(), Gets.begin() + 2);
    EXPECT_EQ(Gets[0], "bytes=" + std::to_string(Half - MiB) + "-" + std::to_string(Half - 1));
    EXPECT_EQ(Gets[1], "bytes=" + std::to_string(Half) + "-" + std::to_string(Half + MiB - 1));
}

} // namespace
