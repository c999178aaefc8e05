#include "DownloadFixture.h"

namespace {

// A part that stops receiving is aborted by the watchdog and asked again for what it lacks.
TEST_F(DownloadTest, TheWatchdogRestartsAStalledPart) {
    const std::string Content = MakeContent(50000);
    auto Count = std::make_shared<std::atomic<int>>(0);
    // Progress reports so far (one per tick), and how many there were when the second
    // request reached the server.
    auto Ticks = std::make_shared<std::atomic<int>>(0);
    auto TicksAtRestart = std::make_shared<std::atomic<int>>(-1);
    Server.Handle("/f.bin", [Content, Count, Ticks, TicksAtRestart](const TTestRequest& R,
                                                                    TTestConnection& C) {
        TTestFile F{Content};
        if (R.Method == "GET") {
            const int N = (*Count)++;
            if (N == 0) {
                F.BlockSize = 1000;
                F.StallAfter = 3000;
            } else if (N == 1) {
                *TicksAtRestart = Ticks->load();
            }
        }
        ServeFileRequest(F, R, C);
    });
    // Ticks long enough for the first 3000 bytes to arrive before a stall can be called,
    // even on a slow (emulated) machine.
    Job->TickMs = 100;
    const int T = 2;
    Job->Timeout = T;
    const auto Record = Job->OnDownloadState;
    Job->OnDownloadState = [Record, Ticks](std::int64_t Size, std::int64_t Total,
                                           std::int64_t Speed, float Percent) {
        Record(Size, Total, Speed, Percent);
        ++*Ticks;
    };
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
    EXPECT_EQ(GetRanges(), (std::vector<std::string>{"bytes=0-49999", "bytes=3000-49999"}));
    // Stalled from the start of a cycle at the latest: aborted at tick T+1 at the earliest
    // and at tick 2T+1 at the latest (a tick reports before it checks; one tick more is
    // allowed for the request to reach a slow machine's server).
    EXPECT_GE(TicksAtRestart->load(), T + 1);
    EXPECT_LE(TicksAtRestart->load(), 2 * T + 2);
}

TEST_F(DownloadTest, APartThatReceivesEveryTickIsNeverAborted) {
    const std::string Content = MakeContent(40000);
    TTestFile F{Content};
    F.BlockSize = 1000;
    F.BlockDelayMs = 5;
    Server.ServeFile("/f.bin", F);
    Job->TickMs = 40;
    Job->Timeout = 1;
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_EQ(GetRanges(), std::vector<std::string>{"bytes=0-39999"});
}

TEST_F(DownloadTest, ReportsBeforeAnyDataAreZero) {
    TTestFile F{MakeContent(20000)};
    F.StallAfter = 0;
    Server.ServeFile("/f.bin", F);
    Job->TickMs = 20;
    Job->Timeout = 200;
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(RunLoopUntil([&] { return Reports.size() >= 2; }));
    for (const TReport& R : Reports) {
        EXPECT_EQ(R.FileSize, 20000);
        EXPECT_EQ(R.TotalRcvd, 0);
        EXPECT_EQ(R.Speed, 0);
        EXPECT_EQ(R.Percent, 0.0f);
    }
    Job->Stop();
    ASSERT_TRUE(WaitDone());
    EXPECT_FALSE(Success);
}

TEST_F(DownloadTest, AReceiverThatThrowsDoesNotEndTheDownload) {
    const std::string Content = MakeContent(30000);
    TTestFile F{Content};
    F.BlockSize = 1000;
    F.BlockDelayMs = 5;
    Server.ServeFile("/f.bin", F);
    Job->TickMs = 20;
    int Calls = 0;
    Job->OnDownloadState = [&](std::int64_t, std::int64_t, std::int64_t, float) {
        ++Calls;
        throw std::runtime_error("receiver failed");
    };
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_GE(Calls, 2);
}

} // namespace
