/*
 * Tests resuming a download from its temporary file "f.bin.~qmvt" and the state file
 * "f.bin.~qmvt2", which lists parts as sections with StartOffset, EndOffset and RcvdSize.
 * StateText and TiledState build such state text, and the tests write it beside a temporary file
 * before starting a job. Each test then checks which Range GETs the server saw and what file
 * results. A stopped run resumes by asking only for the bytes it lacks, and a state with nothing
 * left asks for none. Any state that does not describe the temporary file truthfully is refused,
 * and the run starts afresh with five ranges.
 */
#include "DownloadFixture.h"

#include "SavedState.h"

namespace fs = std::filesystem;

namespace {

// Names[I] heads the section of Parts[I], so Names needs at least as many entries as Parts; for
// example {0, 74999, 75000} named Part_1 gives
// "[Part_1]\r\nStartOffset=0\r\nEndOffset=74999\r\nRcvdSize=75000\r\n".
std::string StateText(const std::vector<TSavedPart>& Parts, const std::vector<std::string>& Names) {
    std::string Text;
    for (std::size_t I = 0; I < Parts.size(); ++I)
        Text += "[" + Names[I] + "]\r\nStartOffset=" + std::to_string(Parts[I].Start) +
                "\r\nEndOffset=" + std::to_string(Parts[I].End) +
                "\r\nRcvdSize=" + std::to_string(Parts[I].Rcvd) + "\r\n";
    return Text;
}

// Count ranges that tile Size bytes, each with a few bytes received.
std::string TiledState(std::int64_t Size, int Count) {
    std::vector<TSavedPart> Parts;
    std::vector<std::string> Names;
    for (int I = 0; I < Count; ++I) {
        // Each end is the next start minus one, so the parts tile with no gap or overlap; for
        // example Size 150000 and Count 12 give 0-12499, then 12500-24999, and so on up to 149999.
        const std::int64_t Start = Size * I / Count, End = Size * (I + 1) / Count - 1;
        // Every part claims one received byte, so in the refusal test only the number of parts
        // sets these states apart.
        Parts.push_back({Start, End, 1});
        Names.push_back("Part_" + std::to_string(I + 1));
    }
    return StateText(Parts, Names);
}

// The server sends 2048-byte blocks every 10 ms, so at 30000 bytes the run is far from done when
// it is stopped.
TEST_F(DownloadTest, StopThenResumeFetchesOnlyTheMissingBytes) {
    const std::string Content = MakeContent(200000);
    TTestFile Slow{Content};
    Slow.BlockSize = 2048;
    Slow.BlockDelayMs = 10;
    Slow.StallAfter = 20000; // the run is still out when stopped, however late the stop
    Server.ServeFile("/f.bin", Slow);
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(RunLoopUntil([&] { return Job->TotalRcvdSize() >= 30000; }));
    Job->Stop();
    ASSERT_TRUE(WaitDone());
    EXPECT_FALSE(Success);
    EXPECT_EQ(DoneCount, 1);
    const std::int64_t Before = Job->TotalRcvdSize();

    // The state tells the truth about the temporary file, whatever arrived after Stop.
    const std::vector<TSavedPart> State = ReadSavedState(U8(File("f.bin.~qmvt2")));
    // The 200000 bytes are cut into five parts of 40000, which the loop checks part by part.
    ASSERT_EQ(State.size(), 5u);
    const std::string Temp = ReadFileText(File("f.bin.~qmvt"));
    ASSERT_EQ(Temp.size(), Content.size());
    std::int64_t Sum = 0;
    for (std::size_t I = 0; I < State.size(); ++I) {
        EXPECT_EQ(State[I].Start, static_cast<std::int64_t>(I) * 40000);
        EXPECT_EQ(State[I].End, static_cast<std::int64_t>(I) * 40000 + 39999);
        // The bytes a part claims as received must already be in the temporary file.
        EXPECT_EQ(Temp.substr(State[I].Start, State[I].Rcvd),
                  Content.substr(State[I].Start, State[I].Rcvd));
        Sum += State[I].Rcvd;
    }
    // The saved counts add up to the total the job reported at the stop.
    EXPECT_EQ(Sum, Before);

    Server.ServeFile("/f.bin", {Content});
    // Only the GETs made after this point belong to the resumed run.
    const std::size_t EarlierGets = GetRanges().size();
    Job = NewJob();
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
    EXPECT_FALSE(fs::exists(File("f.bin.~qmvt")));
    EXPECT_FALSE(fs::exists(File("f.bin.~qmvt2")));
    // The first report carries the restored total.
    ASSERT_FALSE(Reports.empty());
    EXPECT_GE(Reports.front().TotalRcvd, Before);

    std::vector<std::string> Wanted = MissingRanges(State);
    std::sort(Wanted.begin(), Wanted.end());
    std::vector<std::string> Resumed;
    std::vector<std::string> All;
    for (const TTestRequest& R : Server.RequestsFor("/f.bin"))
        if (R.Method == "GET") All.push_back(R.Header("Range"));
    Resumed.assign(All.begin() + static_cast<std::ptrdiff_t>(EarlierGets), All.end());
    std::sort(Resumed.begin(), Resumed.end());
    // Both lists are sorted, because parallel parts may ask in any order.
    EXPECT_EQ(Resumed, Wanted);
}

// Each part's RcvdSize equals its length (74999 - 0 + 1 = 75000), so nothing is missing and no GET
// is made.
TEST_F(DownloadTest, AResumeWithNothingLeftCompletesAtOnce) {
    const std::string Content = MakeContent(150000);
    Server.ServeFile("/f.bin", {Content});
    Write("f.bin.~qmvt", Content);
    Write("f.bin.~qmvt2",
          StateText({{0, 74999, 75000}, {75000, 149999, 75000}}, {"Part_1", "Part_2"}));
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_TRUE(GetRanges().empty());
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
    EXPECT_FALSE(fs::exists(File("f.bin.~qmvt2")));
}

// Section names count when they hold "Part_" in any case, in file order; other sections
// are passed over.
TEST_F(DownloadTest, AResumeTakesPartSectionsInFileOrder) {
    const std::string Content = MakeContent(150000);
    Server.ServeFile("/f.bin", {Content});
    std::string Temp = Content;
    // The zeroed spans start where each part's received count ends: part_7 holds bytes 0-999,
    // PART_1 is complete, and my_Part_2 holds 100000-119999.
    std::fill(Temp.begin() + 1000, Temp.begin() + 50000, '\0');
    std::fill(Temp.begin() + 120000, Temp.end(), '\0');
    Write("f.bin.~qmvt", Temp);
    // The leading [Other] section has StartOffset but no "Part_" in its name, so it is skipped.
    Write("f.bin.~qmvt2",
          "[Other]\r\nStartOffset=5\r\n" +
              StateText({{0, 49999, 1000}, {50000, 99999, 50000}, {100000, 149999, 20000}},
                        {"part_7", "PART_1", "my_Part_2"}));
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    // This comparison is unsorted: the two missing ranges are asked for in the order their
    // sections appear.
    EXPECT_EQ(GetRanges(), (std::vector<std::string>{"bytes=1000-49999", "bytes=120000-149999"}));
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
}

// A state that does not describe the temporary file truthfully is refused: the download
// starts afresh instead of keeping bytes that are not there.
TEST_F(DownloadTest, AStateThatDoesNotFitIsRefused) {
    const std::string Content = MakeContent(150000);
    const std::string Fresh[] = {"bytes=0-29999", "bytes=120000-149999", "bytes=30000-59999",
                                 "bytes=60000-89999", "bytes=90000-119999"};
    struct TCase {
        const char* Why;
        std::size_t TempSize;
        std::string State;
    } Cases[] = {
        {"gap", 150000, StateText({{0, 49999, 10}, {50001, 149999, 10}}, {"Part_1", "Part_2"})},
        {"overlap", 150000, StateText({{0, 79999, 10}, {70000, 149999, 10}}, {"Part_1", "Part_2"})},
        {"short", 150000, StateText({{0, 99999, 10}}, {"Part_1"})},
        {"count past the end", 150000, StateText({{0, 149999, 150001}}, {"Part_1"})},
        {"no parts", 150000, "[Config]\r\nx=1\r\n"},
        // Past any file, and the largest offset: the checks on it must not overflow.
        {"an end at the largest offset", 150000,
         "[Part_1]\r\nStartOffset=0\r\nEndOffset=9223372036854775807\r\nRcvdSize=0\r\n"},
        {"not a number", 150000, "[Part_1]\r\nStartOffset=0\r\nEndOffset=14999x\r\nRcvdSize=0\r\n"},
        {"other size", 140000, StateText({{0, 149999, 100}}, {"Part_1"})},
        {"more parts than a run makes", 150000, TiledState(150000, 12)},
        {"thousands of parts", 150000, TiledState(150000, 8000)},
        {"another version of the file", 150000,
         StateText({{0, 149999, 100}}, {"Part_1"}) +
             "[Validators]\r\nETag='\"v1\"'\r\nLastModified=''\r\n"},
    };
    // The temporary file is filled with 'Z', so if any claimed bytes were kept, f.bin would not
    // equal Content.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        Server.ServeFile("/f.bin", {Content});
        fs::remove(File("f.bin"));
        Write("f.bin.~qmvt", std::string(C.TempSize, 'Z'));
        Write("f.bin.~qmvt2", C.State);
        const std::size_t Earlier = GetRanges().size();
        Job = NewJob();
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_TRUE(Success);
        EXPECT_EQ(ReadFileText(File("f.bin")), Content);
        // Five new GETs is the count a fresh run makes for 150000 bytes.
        EXPECT_EQ(GetRanges().size() - Earlier, 5u);
    }
}

TEST_F(DownloadTest, ATemporaryFileWithoutStateStartsAfresh) {
    const std::string Content = MakeContent(150000);
    Server.ServeFile("/f.bin", {Content});
    // Without a state file, none of the 'Z' bytes are counted as received.
    Write("f.bin.~qmvt", std::string(150000, 'Z'));
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
}

} // namespace
