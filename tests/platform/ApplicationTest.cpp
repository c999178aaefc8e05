/*
 * Tests the application loop: how posted callables are ordered and deferred, posts from another
 * thread, nested ProcessMessages, Terminate, TTimer, and TSocketNotifier reports over loopback
 * sockets. It also tests the loop reset done between tests, ReleaseLater, and TLifeToken watches
 * that guard posted work. Most tests turn the loop through RunLoopUntil, with a predicate and
 * sometimes a limit, or through RunLoopFor. Results are asserted, so a condition that never comes
 * true fails the test instead of hanging it. Callbacks capture locals by reference, so a test
 * waits for its callbacks, and joins its threads, before those locals go out of scope.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopHelpers.h"
#include "platform/Application.h"
#include "platform/Lifetime.h"
#include "platform/Socket.h"
#include "platform/Thread.h"
#include "support/LoopbackSocket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Post queues the callable and does not run it inline. If the inner Post ran at once, "posted
// runs" would come before "handler ends".
TEST(LoopTest, PostedCallableRunsAfterThePostingHandlerReturned) {
    std::vector<std::string> Events;
    Application().Post([&] {
        Events.push_back("handler begins");
        Application().Post([&] { Events.push_back("posted runs"); });
        Events.push_back("handler ends");
    });
    ASSERT_TRUE(RunLoopUntil([&] { return Events.size() == 3; }));
    EXPECT_EQ(Events, (std::vector<std::string>{"handler begins", "handler ends", "posted runs"}));
}

TEST(LoopTest, PostedCallablesRunInOrder) {
    std::vector<int> Order;
    for (int I = 0; I < 50; ++I)
        Application().Post([&, I] { Order.push_back(I); });
    ASSERT_TRUE(RunLoopUntil([&] { return Order.size() == 50; }));
    for (int I = 0; I < 50; ++I)
        EXPECT_EQ(Order[I], I);
}

TEST(LoopTest, PostFromAnotherThreadWakesTheLoop) {
    bool Arrived = false;
    TThread Worker;
    ASSERT_TRUE(Worker.Start([&] {
        // The sleep lets the loop reach its wait first, so the post must wake a loop that is
        // already waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Application().Post([&] { Arrived = true; });
    }));
    EXPECT_TRUE(RunLoopUntil([&] { return Arrived; }, 5000));
    // The join keeps the worker from outliving Arrived, which its callable captures by reference.
    Worker.Join();
}

// A handler that waits in its own ProcessMessages loop must still get timer ticks, posted work and
// socket reports. All three flags are set only from loop callbacks, and the outer RunLoopUntil
// sees Waited only after the nested wait is over.
TEST(LoopTest, NestedProcessMessagesDispatchesTimersPostsAndSockets) {
    std::uint16_t Port = 0;
    // Port goes in as 0 and is read afterwards to reach this listener, so it comes back holding
    // the port that was actually bound.
    const TSocketHandle Listener = SocketListenLoopback(Port);
    ASSERT_NE(Listener, InvalidSocketHandle);
    TThread Server;
    ASSERT_TRUE(Server.Start([&] {
        const TSocketHandle Peer = SocketAccept(Listener);
        int Error;
        SocketSend(Peer, "hello", 5, Error);
        // The peer stays open for a while after "hello", so the data arrives before the end of the
        // stream.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SocketClose(Peer);
    }));

    bool TimerSeen = false, PostSeen = false, SocketSeen = false, Waited = false;
    TTimer Timer;
    Timer.SetInterval(20);
    Timer.SetOnTimer([&](TTimer* T) {
        TimerSeen = true;
        // The timer turns itself off after one tick, so later ticks do not run during the rest of
        // the test.
        T->SetEnabled(false);
    });
    const auto Addresses = ResolveHost("127.0.0.1", Port);
    ASSERT_FALSE(Addresses.empty());
    int Error = 0;
    const TSocketHandle Client = SocketOpen(Addresses[0], Error);
    ASSERT_NE(Client, InvalidSocketHandle);
    std::unique_ptr<TSocketNotifier> NotifierPtr;
    // The callback resets the very unique_ptr that holds this notifier when recv returns 0. That
    // is why the pointer is declared before the callback captures it.
    NotifierPtr = std::make_unique<TSocketNotifier>(Client, [&](unsigned Events, int) {
        if (Events & seRead) {
            char Buffer[16];
            int E;
            const long N = SocketRecv(Client, Buffer, sizeof Buffer, E);
            if (N > 0) SocketSeen = true;
            if (N == 0) NotifierPtr.reset(); // the end of the stream: no more reports wanted
        }
    });
    // Only read reports matter here: the connect is not watched for completion.
    NotifierPtr->SetWantWrite(false);
    ASSERT_TRUE(SocketStartConnect(Client, Addresses[0], Error));

    Application().Post([&] {
        // A handler that waits the way the installer runner does.
        Application().Post([&] { PostSeen = true; });
        // The nested limit of 10 s is shorter than the outer 15 s, so a failure shows in the flags
        // instead of as an outer timeout.
        const auto Until = Clock::now() + std::chrono::seconds(10);
        while (!(TimerSeen && PostSeen && SocketSeen) && Clock::now() < Until) {
            Application().ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Waited = true;
    });
    ASSERT_TRUE(RunLoopUntil([&] { return Waited; }, 15000));
    EXPECT_TRUE(TimerSeen);
    EXPECT_TRUE(PostSeen);
    EXPECT_TRUE(SocketSeen);
    // The server is joined before the sockets close. It is still using Listener's accepted peer
    // until it returns.
    Server.Join();
    SocketClose(Client);
    SocketClose(Listener);
}

// Terminate, called inside a nested wait, does not cut that wait short. All 20 rounds run, the
// wait then finds Terminated() true, and Run returns only after the outer handler has finished.
TEST(LoopTest, TerminateDuringNestedWaitEndsRunOnlyAfterTheWait) {
    std::vector<std::string> Events;
    Application().Post([&] {
        Application().Post([&] {
            Application().Terminate();
            Events.push_back("terminate");
        });
        // The nested wait goes on until its own condition holds.
        int Rounds = 0;
        while (Rounds < 20) {
            Application().ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++Rounds;
        }
        Events.push_back(Application().Terminated() ? "wait over, terminated" : "wait over");
    });
    // Here Run is called directly with no limit, so only the Terminate posted above can end it.
    Application().Run();
    EXPECT_EQ(Events, (std::vector<std::string>{"terminate", "wait over, terminated"}));
}

TEST(LoopTest, TimerKeepsItsInterval) {
    TTimer Timer;
    std::vector<Clock::time_point> Ticks;
    Timer.SetInterval(50);
    Timer.SetOnTimer([&](TTimer*) { Ticks.push_back(Clock::now()); });
    // Six ticks give five intervals, and the average is (last − first) / 5. At a 50 ms interval
    // the bounds 40 to 200 allow for scheduling delays.
    ASSERT_TRUE(RunLoopUntil([&] { return Ticks.size() == 6; }, 5000));
    Timer.SetEnabled(false);
    const auto Average =
        std::chrono::duration_cast<std::chrono::milliseconds>(Ticks.back() - Ticks.front()) / 5;
    // Loose bounds: the point is that ticks neither bunch up nor stall.
    EXPECT_GE(Average.count(), 40);
    EXPECT_LE(Average.count(), 200);
}

TEST(LoopTest, TimerDisabledInItsOwnHandlerFiresNoMore) {
    TTimer Timer;
    int Fired = 0;
    Timer.SetInterval(10);
    Timer.SetOnTimer([&](TTimer* T) {
        ++Fired;
        T->SetEnabled(false);
    });
    // At 10 ms, 200 ms leaves room for about twenty ticks, so a count of exactly 1 shows that
    // disabling from inside the handler takes effect.
    RunLoopFor(200);
    EXPECT_EQ(Fired, 1);
}

TEST(LoopTest, DisabledTimerNeverFires) {
    int Fired = 0;
    TTimer Timer;
    // The timer is turned off before its interval and handler are set. Setting them afterwards
    // must not turn it back on, and neither must Quick calling SetEnabled(false) again and again.
    Timer.SetEnabled(false);
    Timer.SetInterval(10);
    Timer.SetOnTimer([&](TTimer*) { ++Fired; });
    TTimer Quick;
    Quick.SetInterval(10);
    Quick.SetOnTimer([&](TTimer*) { Timer.SetEnabled(false); }); // already off: stays off
    RunLoopFor(150);
    EXPECT_EQ(Fired, 0);
}

TEST(LoopTest, TimerMayDestroyItselfInItsHandler) {
    auto* Timer = new TTimer;
    int Fired = 0;
    Timer->Tag = 7;
    Timer->SetInterval(10);
    Timer->SetOnTimer([&](TTimer* T) {
        ++Fired;
        EXPECT_EQ(T->Tag, 7);
        // The handler deletes the timer it was called for, after reading its Tag. A count of 1
        // over 150 ms shows that the deleted timer does not tick again.
        delete T;
    });
    RunLoopFor(150);
    EXPECT_EQ(Fired, 1);
}

TEST(LoopTest, SocketReportsConnectDataAndEndOfStream) {
    std::uint16_t Port = 0;
    const TSocketHandle Listener = SocketListenLoopback(Port);
    ASSERT_NE(Listener, InvalidSocketHandle);
    TThread Server;
    ASSERT_TRUE(Server.Start([&] {
        const TSocketHandle Peer = SocketAccept(Listener);
        char Buffer[4];
        int Error;
        long Got = 0;
        // The server reads until it has all four bytes, because one recv may return fewer. Then it
        // answers and closes, so the client sees data followed by the end of the stream.
        while (Got < 4) {
            const long N = SocketRecv(Peer, Buffer + Got, 4 - Got, Error);
            if (N <= 0) break;
            Got += N;
        }
        SocketSend(Peer, "pong", 4, Error);
        SocketClose(Peer);
    }));

    int Error = 0;
    const TSocketAddress Address = ResolveHost("127.0.0.1", Port).at(0);
    const TSocketHandle Client = SocketOpen(Address, Error);
    ASSERT_NE(Client, InvalidSocketHandle);
    bool Connected = false, Closed = false;
    std::string Received;
    std::unique_ptr<TSocketNotifier> NotifierPtr;
    NotifierPtr = std::make_unique<TSocketNotifier>(Client, [&](unsigned Events, int EventError) {
        EXPECT_EQ(EventError, 0);
        // The first write report marks the end of the connect, and SocketPendingError tells
        // success from failure. Write interest is then dropped, because nothing else is wanted
        // from write reports.
        if ((Events & seWrite) && !Connected) {
            Connected = SocketPendingError(Client) == 0;
            int E;
            SocketSend(Client, "ping", 4, E);
            NotifierPtr->SetWantWrite(false);
        }
        if (Events & seRead) {
            char Buffer[64];
            int E;
            // The loop reads until nothing more is there: a positive count appends, 0 is the end
            // of the stream, and a negative count leaves the reading until the next report. After
            // the reset, the loop breaks at once.
            for (;;) {
                const long N = SocketRecv(Client, Buffer, sizeof Buffer, E);
                if (N > 0)
                    Received.append(Buffer, N);
                else {
                    if (N == 0) {
                        Closed = true;
                        NotifierPtr.reset(); // may destroy itself in its handler
                    }
                    break;
                }
            }
        }
    });
    ASSERT_TRUE(SocketStartConnect(Client, Address, Error));
    ASSERT_TRUE(RunLoopUntil([&] { return Closed; }, 5000));
    EXPECT_TRUE(Connected);
    EXPECT_EQ(Received, "pong");
    Server.Join();
    SocketClose(Client);
    SocketClose(Listener);
}

TEST(LoopTest, FailedConnectIsReported) {
    // A port that was just free: nobody listens there.
    std::uint16_t Port = 0;
    // Listening and then closing at once gives a port with no listener, so the connect should be
    // refused.
    const TSocketHandle Listener = SocketListenLoopback(Port);
    SocketClose(Listener);
    int Error = 0;
    const TSocketAddress Address = ResolveHost("127.0.0.1", Port).at(0);
    const TSocketHandle Client = SocketOpen(Address, Error);
    ASSERT_NE(Client, InvalidSocketHandle);
    bool Failed = false;
    // A failure can show as the error passed in, as a pending socket error, or as a recv that
    // fails with anything other than "would block".
    TSocketNotifier Notifier(Client, [&](unsigned, int EventError) {
        if (EventError != 0 || SocketPendingError(Client) != 0)
            Failed = true;
        else {
            char C;
            int E;
            if (SocketRecv(Client, &C, 1, E) < 0 && !SocketWouldBlock(E)) Failed = true;
        }
    });
    // A refusal can come straight from SocketStartConnect, with Error set, or later through the
    // notifier. Both cases are accepted.
    if (!SocketStartConnect(Client, Address, Error))
        EXPECT_NE(Error, 0); // refused on the spot
    else
        EXPECT_TRUE(RunLoopUntil([&] { return Failed; }, 5000));
    SocketClose(Client);
}

// Every test program's main resets the loop before each test (support/TestMain.cpp): a test
// that ends the loop and leaves work posted hands neither to the next one.
bool LeftPosted = false;
// Both flags outlive a single test, so the second LoopReset test can see what the first one left
// behind.
bool LeftWorkRan = false;

TEST(LoopReset, ATestEndsTheLoopWithWorkStillPosted) {
    // This work stays queued when the test ends, because Terminate stops the loop before it runs.
    Application().Post([] { LeftWorkRan = true; });
    LeftPosted = true;
    Application().Terminate();
    EXPECT_TRUE(Application().Terminated());
}

// Only meaningful right after the test above: run alone, filtered or shuffled, it says so.
TEST(LoopReset, TheNextTestFindsTheLoopRunningAndThatWorkDone) {
    // LeftPosted is true only if the test above ran earlier in this same process.
    if (!LeftPosted) GTEST_SKIP() << "runs only after ATestEndsTheLoopWithWorkStillPosted";
    EXPECT_FALSE(Application().Terminated());
    EXPECT_TRUE(LeftWorkRan);
}

// The reset itself, in one test whatever the order.
TEST(LoopReset, ResetRunsWhatWasLeftPostedAndRestartsTheLoop) {
    bool Ran = false;
    Application().Post([&Ran] { Ran = true; });
    Application().Terminate();
    // Called directly, the reset runs the queued callable and clears Terminated, without relying
    // on the test order.
    ResetLoopForNextTest();
    EXPECT_TRUE(Ran);
    EXPECT_FALSE(Application().Terminated());
}

// Records its own end, so that a test can tell when it happened.
struct TRecorded {
    // Events is held by reference, so the vector must outlive every TRecorded that writes to it.
    std::vector<std::string>& Events;
    std::string Name;
    ~TRecorded() { Events.push_back(Name + " destroyed"); }
};

// An object let go inside a handler outlives that handler, whether alone or in a group,
// and is gone once the loop has turned.
TEST(LoopTest, ReleaseLaterDestroysAfterTheReleasingHandlerReturned) {
    std::vector<std::string> Events;
    bool HandlerDone = false;
    Application().Post([&] {
        // ReleaseLater takes a single pointer, a vector of them, or an empty pointer. The expected
        // order shows that destruction follows the order of release and the order inside the
        // vector, and that it happens only after the handler returns.
        ReleaseLater(std::unique_ptr<TRecorded>(new TRecorded{Events, "one"}));
        std::vector<std::unique_ptr<TRecorded>> Group;
        Group.emplace_back(new TRecorded{Events, "first of two"});
        Group.emplace_back(new TRecorded{Events, "second of two"});
        ReleaseLater(std::move(Group));
        ReleaseLater(std::unique_ptr<TRecorded>()); // nothing to release
        Events.push_back("handler ends");
        HandlerDone = true;
    });
    // Four events means "handler ends" plus three destructions; the empty pointer adds none.
    ASSERT_TRUE(RunLoopUntil([&] { return HandlerDone && Events.size() == 4; }));
    EXPECT_EQ(Events,
              (std::vector<std::string>{"handler ends", "one destroyed", "first of two destroyed",
                                        "second of two destroyed"}));
}

// Work posted by two owners: the one whose owner died before the loop turned does nothing.
TEST(LoopTest, PostedWorkOfAnOwnerThatDiedDoesNothing) {
    struct TOwner {
        std::vector<std::string>* Ran;
        std::string Name;
        TLifeToken Life;
        void PostWork() {
            // The callable captures a raw this. Watch.Alive() is checked before this is used, so
            // the work of an owner destroyed before the loop turns, like Gone here, does nothing.
            Application().Post([this, Watch = Life.Watch()] {
                if (Watch.Alive()) Ran->push_back(Name);
            });
        }
    };
    std::vector<std::string> Ran;
    auto Kept = std::unique_ptr<TOwner>(new TOwner{&Ran, "kept", {}});
    auto Gone = std::unique_ptr<TOwner>(new TOwner{&Ran, "gone", {}});
    Kept->PostWork();
    Gone->PostWork();
    Gone.reset();
    bool Turned = false;
    // It is queued after both owners' work, so once Turned is true, both earlier callables have
    // already run.
    Application().Post([&] { Turned = true; }); // runs after both
    ASSERT_TRUE(RunLoopUntil([&] { return Turned; }));
    EXPECT_EQ(Ran, std::vector<std::string>{"kept"});
}

} // namespace
