#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "LoopHelpers.h"
#include "platform/Application.h"
#include "platform/Thread.h"

namespace {

// The job asserts that it is called from the thread that made it: the number must tell its
// thread from a worker's, and stay the same on one thread.
TEST(ThreadTest, CurrentThreadIdTellsThreadsApart) {
    const std::uint64_t Mine = CurrentThreadId();
    EXPECT_EQ(CurrentThreadId(), Mine);
    std::uint64_t Workers[2] = {Mine, Mine};
    TThread First, Second;
    ASSERT_TRUE(First.Start([&] { Workers[0] = CurrentThreadId(); }));
    ASSERT_TRUE(Second.Start([&] { Workers[1] = CurrentThreadId(); }));
    First.Join();
    Second.Join();
    EXPECT_NE(Workers[0], Mine);
    EXPECT_NE(Workers[1], Mine);
}

// Two workers add to one plain counter in many turns, each turn a read, a pause and a write:
// without a lock that excludes the other worker, additions get lost.
TEST(ThreadTest, CriticalSectionKeepsEveryAdditionOfTwoWorkers) {
    constexpr int Turns = 200000;
    TCriticalSection Section;
    volatile long Counter = 0;
    std::atomic<bool> Go{false};
    auto Add = [&] {
        while (!Go) {
        }
        for (int I = 0; I < Turns; ++I) {
            TLock Lock(Section);
            const long Seen = Counter;
            volatile int Pause = 0;
            while (Pause < 200)
                Pause = Pause + 1;
            Counter = Seen + 1;
        }
    };
    TThread First, Second;
    ASSERT_TRUE(First.Start(Add));
    ASSERT_TRUE(Second.Start(Add));
    Go = true; // both at once, so that their turns interleave
    First.Join();
    Second.Join();
    EXPECT_EQ(Counter, 2L * Turns);
}

// Join returns only after the work ended, and so does the destructor of a thread nobody
// joined; a thread can be started again once joined.
TEST(ThreadTest, JoinAndDestructorWaitForTheWork) {
    std::atomic<int> Done{0};
    auto SlowWork = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ++Done;
    };
    TThread Worker;
    ASSERT_TRUE(Worker.Start(SlowWork));
    Worker.Join();
    EXPECT_EQ(Done, 1);
    ASSERT_TRUE(Worker.Start(SlowWork));
    Worker.Join();
    EXPECT_EQ(Done, 2);
    {
        TThread Unjoined;
        ASSERT_TRUE(Unjoined.Start(SlowWork));
    }
    EXPECT_EQ(Done, 3);
}

// A detached worker runs beside the loop and hands its result back through it, the way
// host-name lookups do; what it was given stays alive for as long as it runs.
TEST(ThreadTest, DetachedWorkerOwnsWhatItWasGiven) {
    auto Payload = std::make_shared<std::vector<int>>(1000, 7);
    std::weak_ptr<std::vector<int>> Watch = Payload;
    int Sum = -1;
    ASSERT_TRUE(StartDetachedThread([Payload, &Sum] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int Total = 0;
        for (int V : *Payload)
            Total += V;
        Application().Post([Total, &Sum] { Sum = Total; });
    }));
    Payload.reset(); // the worker's copy is the last one now
    ASSERT_TRUE(RunLoopUntil([&] { return Sum >= 0; }, 5000));
    EXPECT_EQ(Sum, 7000);
    EXPECT_TRUE(RunLoopUntil([&] { return Watch.expired(); }, 5000)); // freed with the work
}

// The installer's wait for its runner polls with this pause: it must really pass the time.
TEST(ThreadTest, SleepMsLetsTheTimePass) {
    const auto Before = std::chrono::steady_clock::now();
    SleepMs(60);
    // A system timer tick (up to about 16 ms) may end the pause a little early.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - Before)
                  .count(),
              40);
}

} // namespace
