// The connection slots on made-up requests and clocks: no server. The keys stand for
// requests; the slots only compare them.

#include <gtest/gtest.h>

#include <chrono>

#include "download/ConnectionSlots.h"
#include "download/PartList.h"

namespace {

using TClock = TConnectionSlots::TClock;
using std::chrono::milliseconds;

const char Keys[2] = {};
const TSlotKey KeyA = &Keys[0], KeyB = &Keys[1];

TEST(ConnectionSlots, ARefusalBesideTransfersShowsTheCapAndOnlyThenDoPartsWait) {
    const auto Now = TClock::now();
    TConnectionSlots Slots;
    Slots.Reset(10000);
    EXPECT_EQ(Slots.Free(0), 0u) << "no cap known: every part asks on its own";
    EXPECT_EQ(Slots.Failed(KeyA, false, 3, Now), TAfterFailure::OnItsOwn) << "not a refusal";
    EXPECT_EQ(Slots.Failed(KeyA, true, 0, Now), TAfterFailure::OnItsOwn)
        << "nothing else transfers: a server that refuses everything caps nothing";
    EXPECT_FALSE(Slots.Capped());

    EXPECT_EQ(Slots.Failed(KeyA, true, 2, Now), TAfterFailure::WaitWithOthers);
    EXPECT_EQ(Slots.Limit(), 2u);
    EXPECT_EQ(Slots.Failed(KeyB, true, 2, Now), TAfterFailure::Wait) << "already known";
    EXPECT_EQ(Slots.Limit(), 2u);
    EXPECT_EQ(Slots.Free(1), 1u);
    EXPECT_EQ(Slots.Free(2), 0u);
    EXPECT_EQ(Slots.Free(5), 0u);

    Slots.Reset(10000);
    EXPECT_FALSE(Slots.Capped()) << "another run may go to another server";
}

TEST(ConnectionSlots, TheLimitDropsOnASecondShortRefusalAndGrowsToWhatTransfers) {
    const auto Now = TClock::now();
    TConnectionSlots Slots;
    Slots.Reset(10000);
    Slots.Failed(KeyA, true, 4, Now);
    ASSERT_EQ(Slots.Limit(), 4u);
    // A connection that just ended may not be let go by the server yet.
    Slots.Failed(KeyA, true, 2, Now);
    EXPECT_EQ(Slots.Limit(), 4u);
    Slots.Failed(KeyA, true, 2, Now);
    EXPECT_EQ(Slots.Limit(), 2u);
    Slots.Failed(KeyA, true, 3, Now);
    EXPECT_EQ(Slots.Limit(), 2u) << "a refusal at or above the limit teaches nothing";

    Slots.Tick(false, 3, 3, Now);
    EXPECT_EQ(Slots.Limit(), 3u) << "three carry data at once: the server takes three";
    Slots.Tick(false, 3, 1, Now);
    EXPECT_EQ(Slots.Limit(), 3u) << "fewer transferring lowers nothing";
}

TEST(ConnectionSlots, OneRequestMoreIsTriedNowAndThenAndGrowsTheLimitWhenTaken) {
    const auto Now = TClock::now();
    TConnectionSlots Slots;
    Slots.Reset(1000);
    Slots.Failed(KeyA, true, 2, Now);
    EXPECT_FALSE(Slots.Tick(false, 2, 2, Now)) << "not before the trial's time";
    EXPECT_FALSE(Slots.Tick(false, 1, 2, Now + milliseconds(3001))) << "a free slot needs no trial";
    ASSERT_TRUE(Slots.Tick(false, 2, 2, Now + milliseconds(3001)));

    Slots.TrialBegins(KeyB);
    EXPECT_EQ(Slots.Trial(), KeyB);
    EXPECT_EQ(Slots.Free(2), 1u) << "the trial's connection";
    EXPECT_FALSE(Slots.Tick(false, 3, 2, Now + milliseconds(3002))) << "one trial at a time";
    Slots.Tick(true, 3, 2, Now + milliseconds(3003));
    EXPECT_EQ(Slots.Limit(), 3u);
    EXPECT_EQ(Slots.Trial(), nullptr);

    // A refused trial leaves the limit as it was, and the next one comes later.
    const auto Later = Now + milliseconds(10000);
    ASSERT_TRUE(Slots.Tick(false, 3, 3, Later));
    Slots.TrialBegins(KeyB);
    EXPECT_EQ(Slots.Failed(KeyA, false, 3, Later), TAfterFailure::OnItsOwn);
    EXPECT_EQ(Slots.Trial(), KeyB) << "another request's failure ends no trial";
    EXPECT_EQ(Slots.Failed(KeyB, true, 3, Later), TAfterFailure::Wait);
    EXPECT_EQ(Slots.Trial(), nullptr);
    EXPECT_EQ(Slots.Limit(), 3u);
    EXPECT_EQ(Slots.Free(3), 0u);
    EXPECT_FALSE(Slots.Tick(false, 3, 3, Later + milliseconds(999)));
    EXPECT_TRUE(Slots.Tick(false, 3, 3, Later + milliseconds(3001)));
}

// Connections freed together go to different parts: a part already handed one waits only
// for its request to go out, and is no longer a part that waits for a connection.
TEST(ConnectionSlots, APartHandedAConnectionIsNotHandedASecondOne) {
    TPartList Parts;
    const std::int64_t Ends[] = {99, 399, 599}; // ranges of 100, 300 and 200 bytes
    std::int64_t Start = 0;
    for (const std::int64_t End : Ends) {
        TPartHttp* Part = Parts.Add(std::make_unique<TPartHttp>());
        Part->SetStartOffset(Start);
        Part->SetEndOffset(End);
        Part->Park();
        Start = End + 1;
    }
    const auto Any = TClock::time_point::max();
    TPartHttp* First = Parts.LargestWaiting(false, Any);
    ASSERT_EQ(First, Parts[1]);
    First->Wake(false, [] {});
    EXPECT_TRUE(First->Woken());
    TPartHttp* Second = Parts.LargestWaiting(false, Any);
    ASSERT_EQ(Second, Parts[2]) << "the woken part must not take the second connection";
    Second->Wake(false, [] {});
    EXPECT_EQ(Parts.LargestWaiting(false, Any), Parts[0]);
    EXPECT_EQ(Parts.LargestWaiting(true, Any), Parts[0]) << "only one is still parked";

    // Refused again before it asked, the part waits for a connection like any other.
    First->Park();
    EXPECT_FALSE(First->Woken());
    EXPECT_EQ(Parts.LargestWaiting(false, Any), First);
    Parts.Discard(true);
}

} // namespace
