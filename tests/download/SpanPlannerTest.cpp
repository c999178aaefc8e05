// The span planner on made-up figures: no server, no parts, only where ranges stand.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "download/SpanPlanner.h"

namespace {

constexpr std::int64_t KiB = 1024, MiB = 1024 * 1024;

TEST(SpanPlanner, RequestEndFollowsTheConnectionsSpeedWithinItsShare) {
    const struct {
        const char* Why;
        std::int64_t Begin, RangeEnd, Speed, Left, Ranges, End;
    } Cases[] = {
        {"unknown speed: a first span of 8 MiB", 0, 100 * MiB, 0, 500 * MiB, 5, 8 * MiB - 1},
        {"4 s at 5 MiB/s", 10 * MiB, 100 * MiB, 5 * MiB, 500 * MiB, 5, 30 * MiB - 1},
        {"a slow connection still asks 1 MiB", 0, 100 * MiB, 10 * KiB, 500 * MiB, 5, MiB - 1},
        {"no more than a share of what is left", 0, 100 * MiB, 50 * MiB, 40 * MiB, 10, 4 * MiB - 1},
        {"a short rest joins the span", 0, 9 * MiB, 0, 500 * MiB, 5, 9 * MiB},
        {"a rest of half a span is its own", 0, 13 * MiB, 0, 500 * MiB, 5, 8 * MiB - 1},
        {"the range's end bounds the last span", 99 * MiB, 100 * MiB, 0, 500 * MiB, 5, 100 * MiB},
        {"no ranges counted yet", 0, 100 * MiB, 0, 500 * MiB, 0, 8 * MiB - 1},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(TSpanPlanner::RequestEnd(C.Begin, C.RangeEnd, C.Speed, C.Left, C.Ranges), C.End)
            << C.Why;
}

// A range whose request is out keeps what it asked for, unless its answer is slow enough to
// be cut; one without a request keeps nothing from a helper.
TEST(SpanPlanner, FirstUnrequestedKeepsWhatAFastAnswerCarries) {
    TRangeNow Idle;
    Idle.Next = 1000;
    Idle.End = 9999;
    EXPECT_EQ(TSpanPlanner::FirstUnrequested(Idle), 1000);

    TRangeNow Fast = Idle;
    Fast.Asking = Fast.Receiving = true;
    Fast.AnswerEnd = 4999;
    Fast.ElapsedMs = 1000;
    Fast.RequestRcvd = 10 * MiB; // 10 MiB/s
    EXPECT_EQ(TSpanPlanner::FirstUnrequested(Fast), 5000);
    Fast.AnswerEnd = -1; // an answer that runs to the end of the range
    EXPECT_EQ(TSpanPlanner::FirstUnrequested(Fast), 10000);

    TRangeNow Slow = Fast;
    Slow.RequestRcvd = MiB; // 1 MiB/s: cut where the data has come to
    EXPECT_EQ(TSpanPlanner::FirstUnrequested(Slow), 1000);
    Slow.ElapsedMs = 200; // too young to tell
    EXPECT_EQ(TSpanPlanner::FirstUnrequested(Slow), 10000);
}

TEST(SpanPlanner, EndsSoonWithinHalfASecondOrWhileTooYoungToTell) {
    TRangeNow Range;
    Range.Next = 0;
    Range.End = MiB - 1;
    Range.Asking = Range.Receiving = true;
    Range.ElapsedMs = 50;
    EXPECT_TRUE(TSpanPlanner::EndsSoon(Range)); // too young
    Range.ElapsedMs = 1000;
    Range.RequestRcvd = 2 * MiB; // 2 MiB/s: 1 MiB in 0.5 s
    EXPECT_TRUE(TSpanPlanner::EndsSoon(Range));
    Range.RequestRcvd = 2 * MiB - 2;
    EXPECT_FALSE(TSpanPlanner::EndsSoon(Range));
}

TEST(SpanPlanner, LargestUnrequestedPassesOverDoneSmallAndSoonEndingRanges) {
    const auto Waiting = [](std::int64_t Next, std::int64_t End) {
        TRangeNow Range;
        Range.Next = Next;
        Range.End = End;
        Range.ElapsedMs = 1000;
        return Range;
    };
    std::vector<TRangeNow> Ranges = {Waiting(0, 10 * MiB), Waiting(10 * MiB + 1, 30 * MiB),
                                     Waiting(30 * MiB + 1, 30 * MiB + 100 * KiB)};
    EXPECT_EQ(TSpanPlanner::LargestUnrequested(Ranges), 1);
    Ranges[1].Done = true;
    EXPECT_EQ(TSpanPlanner::LargestUnrequested(Ranges), 0);
    Ranges[0].Asking = Ranges[0].Receiving = true;
    Ranges[0].RequestRcvd = 100 * MiB; // 100 MiB/s: ends within the moment
    EXPECT_EQ(TSpanPlanner::LargestUnrequested(Ranges), -1) << "the last is below 256 KiB";
    EXPECT_EQ(TSpanPlanner::LargestUnrequested({}), -1);
}

TEST(SpanPlanner, TheHelperTakesHalfOrMoreWhenTheSlowRangeIsSlower) {
    EXPECT_EQ(TSpanPlanner::SlowPartKeeps(1000, 0, 100), 500) << "speed unknown";
    EXPECT_EQ(TSpanPlanner::SlowPartKeeps(1000, 100, 100), 500) << "no slower";
    EXPECT_EQ(TSpanPlanner::SlowPartKeeps(1000, 100, 300), 250);
    EXPECT_EQ(TSpanPlanner::SlowPartKeeps(1000, 1, 1000000), 1) << "keeps at least a byte";
    const std::int64_t Huge = std::int64_t{1} << 60; // the product would not fit 64 bits
    EXPECT_EQ(TSpanPlanner::SlowPartKeeps(Huge, Huge, 3 * Huge), Huge / 4);

    TRangeNow Slow;
    Slow.Next = 1000;
    Slow.End = 100999;
    Slow.Speed = 100;
    EXPECT_EQ(TSpanPlanner::SplitAt(Slow, 300, 10000), 1000 + 25000)
        << "a known slow speed sets the share, whatever the helper's span";
}

// Connections freed together beside a range whose speed is not known yet: each takes one
// span off its top, so that the range ends up in spans of one size rather than in halves of
// halves.
TEST(SpanPlanner, BesideAnUnknownSpeedAHelperTakesOneSpanAndNeverMoreThanHalf) {
    TRangeNow Young;
    Young.Next = 0;
    Young.End = 12 * MiB - 1;
    Young.Asking = true;
    Young.AnswerEnd = 3 * MiB - 1; // its request asks 3 MiB, the rest is nobody's yet
    Young.ElapsedMs = 10;
    EXPECT_FALSE(TSpanPlanner::EndsSoon(Young)) << "9 MiB beyond its request need one anyway";
    EXPECT_EQ(TSpanPlanner::SplitAt(Young, 2 * MiB, 3 * MiB), 9 * MiB);
    EXPECT_EQ(TSpanPlanner::SplitAt(Young, 2 * MiB, 8 * MiB), 6 * MiB)
        << "a larger span: as much to fetch as the range, counting its 3 MiB asked for";
    Young.End = 6 * MiB - 1;
    EXPECT_EQ(TSpanPlanner::SplitAt(Young, 2 * MiB, 3 * MiB), 3 * MiB)
        << "a rest no larger than the range's request: all of it";
    Young.Asking = false;
    Young.AnswerEnd = -1;
    EXPECT_EQ(TSpanPlanner::SplitAt(Young, 2 * MiB, 8 * MiB), 3 * MiB) << "nothing asked: half";
    Young.Asking = true;
    Young.End = 12 * MiB - 1;

    Young.AnswerEnd = Young.End; // its request carries all the range has left
    EXPECT_TRUE(TSpanPlanner::EndsSoon(Young));
}

} // namespace
