// Parts that help each other: a part that has fetched its range takes over half of what the
// largest range has not yet asked for, against a server where some answers are many times
// slower than the others. No answer is cut for it: the server sends every byte once.

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "DownloadFixture.h"
#include "SavedState.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t MiB = 1024 * 1024;
constexpr std::int64_t Size = 32 * MiB; // two parts of 16 MiB
constexpr std::int64_t Half = Size / 2;
constexpr std::size_t Block = 16384;
// Each part's first span is 8 MiB (no speed is known yet), here the first half of its range,
// and the spans that follow in a part's own range begin on this grid too; a hand-over's
// begins off it.
constexpr std::int64_t SpanGrid = 8 * MiB;

// What the server sent, and whether any answer ended before its last byte.
struct TSentLog {
    std::atomic<std::int64_t> Sent{0};
    std::atomic<int> Cut{0};
};

// Waits until Blocks blocks are due at one block every two milliseconds from Began.
void PaceBlocks(std::chrono::steady_clock::time_point Began, std::int64_t Blocks,
                TTestConnection& C) {
    const auto Due = Began + std::chrono::milliseconds(2 * Blocks);
    const auto Ahead = std::chrono::duration_cast<std::chrono::milliseconds>(
        Due - std::chrono::steady_clock::now());
    if (Ahead.count() > 0) C.Pause(static_cast<unsigned>(Ahead.count()));
}

// Answers beginning in [SlowFrom, SlowTo) come at 8 MiB/s, a block every two milliseconds
// (four times the speed below which the client may cut one), the others as fast as they go.
// The pace is kept by the clock: a pause that oversleeps on a loaded machine is made up by the
// blocks after it. When StallAfter is set, every answer that begins off the grid of the parts'
// first spans (a hand-over's, and what follows it) stalls after that many bytes.
void ServeUneven(TTestHttpServer& Server, const std::string& Content, std::int64_t SlowFrom,
                 std::int64_t SlowTo, std::shared_ptr<TSentLog> Log,
                 const std::string& Path = "/f.bin", std::int64_t StallAfter = -1) {
    Server.Handle(Path, [=](const TTestRequest& R, TTestConnection& C) {
        std::int64_t First = 0, Last = 0;
        if (R.Method != "GET" || !ParseRangeHeader(R.Header("Range"), First, Last))
            return ServeFileRequest({Content}, R, C);
        const bool Slow = First >= SlowFrom && First < SlowTo;
        const bool Stalls = StallAfter >= 0 && First % SpanGrid != 0;
        std::string Head = TestStatusLine(206) + "Content-Range: bytes " + std::to_string(First) +
                           "-" + std::to_string(Last) + "/" + std::to_string(Content.size()) +
                           "\r\nContent-Length: " + std::to_string(Last - First + 1) +
                           "\r\nConnection: close\r\n\r\n";
        bool Open = C.Send(Head);
        const auto Began = std::chrono::steady_clock::now();
        std::int64_t At = First;
        for (; Open && At <= Last; At += Block) {
            if (Stalls && At - First >= StallAfter) return C.Stall();
            const auto Count =
                static_cast<std::size_t>(std::min<std::int64_t>(Block, Last - At + 1));
            Open = C.Send(Content.substr(static_cast<std::size_t>(At), Count));
            if (Open) Log->Sent += static_cast<std::int64_t>(Count);
            if (Slow) PaceBlocks(Began, (At - First) / static_cast<std::int64_t>(Block) + 1, C);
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
    // slow; it must end with the exact bytes, each sent once for a run from the start.
    void DownloadUneven(std::int64_t Missing = Size) {
        ServeUneven(Server, Content, Half, Half + SpanGrid, Log);
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_TRUE(Success) << Job->Outcome().FailureText();
        EXPECT_EQ(ReadFileText(File("f.bin")), Content);
        EXPECT_EQ(Job->TotalRcvdSize(), Size);
        if (Missing == Size) { // a slow answer of a resumed run may be slow enough to be cut
            EXPECT_EQ(Log->Sent.load(), Missing);
            EXPECT_EQ(Log->Cut.load(), 0);
        }
    }

    // The ranges of the GETs so far, in the order the server got them.
    std::vector<std::string> GetsInOrder(const std::string& Path = "/f.bin") const {
        std::vector<std::string> Ranges;
        for (const TTestRequest& R : Server.RequestsFor(Path))
            if (R.Method == "GET") Ranges.push_back(R.Header("Range"));
        return Ranges;
    }

    // The first byte of the first hand-over: the first GET that begins after Above and off
    // the grid of the parts' first spans. -1 while there is none.
    std::int64_t HandOverStart(std::int64_t Above, const std::string& Path = "/f.bin") const {
        for (const std::string& Range : GetsInOrder(Path)) {
            std::int64_t First = 0, Last = 0;
            if (ParseRangeHeader(Range, First, Last) && First > Above && First % SpanGrid != 0)
                return First;
        }
        return -1;
    }

    const std::string Content = MakeContent(Size);
    std::shared_ptr<TSentLog> Log = std::make_shared<TSentLog>();
};

// Each part asks for the first half of its range (8 MiB: no speed is known yet). The fast
// part, done with its half of the file, takes over the upper end of what the slow one has
// not asked for yet: from 28 MiB or below (more than half, by the two speeds). The slow
// connection is never cut.
TEST_F(HandOverTest, AFinishedPartTakesOverHalfOfWhatTheSlowRangeHasNotAskedFor) {
    ASSERT_NO_FATAL_FAILURE(DownloadUneven());
    // From 28 MiB when the slow answer is fast enough to be left alone. On a loaded machine
    // its pauses stretch until it counts as slow, and then the half of what it has not yet
    // received is taken (beyond its answer's end, so it is still not cut).
    const std::int64_t Start = HandOverStart(Half);
    EXPECT_GT(Start, Half + Block);
    EXPECT_LE(Start, 28 * MiB);
    std::vector<std::string> Gets = GetsInOrder();
    ASSERT_GE(Gets.size(), 2u);
    std::sort(Gets.begin(), Gets.begin() + 2);
    EXPECT_EQ(Gets[0], "bytes=0-" + std::to_string(SpanGrid - 1));
    EXPECT_EQ(Gets[1], "bytes=" + std::to_string(Half) + "-" + std::to_string(Half + SpanGrid - 1));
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
// resumes to the exact bytes, asking once for what is missing and for nothing else.
TEST_F(HandOverTest, AStopInTheMiddleOfAHandOverResumes) {
    struct TCase {
        const char* Path;
        std::int64_t SlowFrom, SlowTo;
    } Cases[] = {
        {"/first-slow.bin", 0, SpanGrid},
        {"/last-slow.bin", Half, Half + SpanGrid},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Path);
        const std::string Name = std::string(C.Path).substr(1);
        ServeUneven(Server, Content, C.SlowFrom, C.SlowTo, std::make_shared<TSentLog>(), C.Path,
                    200000); // the helper's range stays unfinished
        Job = NewJob(C.Path);
        Job->SetPartCount(2);
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(RunLoopUntil([&] { return HandOverStart(0, C.Path) > 0; }));
        RunLoopFor(300);
        Job->Stop();
        ASSERT_TRUE(WaitDone());
        EXPECT_FALSE(Success);

        // The saved ranges tile the file, and what each says it received is in the
        // temporary file.
        const std::vector<TSavedPart> State = ReadSavedState(U8(File(Name + ".~qmvt2")));
        ASSERT_GE(State.size(), 2u);
        const std::string Temp = ReadFileText(File(Name + ".~qmvt"));
        ASSERT_EQ(Temp.size(), Content.size());
        EXPECT_EQ(State.front().Start, 0);
        EXPECT_EQ(State.back().End, Size - 1);
        for (std::size_t I = 0; I < State.size(); ++I) {
            const TSavedPart& S = State[I];
            SCOPED_TRACE(I);
            if (I > 0) {
                EXPECT_EQ(S.Start, State[I - 1].End + 1);
            }
            EXPECT_EQ(Temp.substr(S.Start, S.Rcvd), Content.substr(S.Start, S.Rcvd));
        }

        Server.ServeFile(C.Path, {Content});
        const std::size_t Earlier = GetsInOrder(C.Path).size();
        Job = NewJob(C.Path);
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_TRUE(Success) << Job->Outcome().FailureText();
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
    const std::int64_t Missing = 12 * MiB;
    std::string Temp = Content;
    std::fill(Temp.begin() + (Half - Missing), Temp.end(), '\0');
    Write("f.bin.~qmvt", Temp);
    Write("f.bin.~qmvt2", "[Part_1]\r\nStartOffset=0\r\nEndOffset=" + std::to_string(Half - 1) +
                              "\r\nRcvdSize=" + std::to_string(Half - Missing) +
                              "\r\n[Part_2]\r\nStartOffset=" + std::to_string(Half) +
                              "\r\nEndOffset=" + std::to_string(Size - 1) + "\r\nRcvdSize=0\r\n");
    ASSERT_NO_FATAL_FAILURE(DownloadUneven(Size - (Half - Missing)));
    EXPECT_GT(HandOverStart(Half), Half) << "no hand-over";
    // The first two requests resume the saved ranges where they stopped.
    std::vector<std::int64_t> Firsts;
    for (const std::string& Range : GetsInOrder()) {
        std::int64_t First = 0, Last = 0;
        if (Firsts.size() < 2 && ParseRangeHeader(Range, First, Last)) Firsts.push_back(First);
    }
    std::sort(Firsts.begin(), Firsts.end());
    EXPECT_EQ(Firsts, (std::vector<std::int64_t>{Half - Missing, Half}));
}

} // namespace
