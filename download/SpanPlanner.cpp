#include "download/SpanPlanner.h"

#include <algorithm>

namespace {

// Below this much left to fetch a new connection costs more than the help it brings.
constexpr std::int64_t HandOverMinimum = 256 * 1024;
// Nor is a range worth helping that ends within this time at its present speed.
constexpr std::int64_t EndsSoonMs = 500;
// The speed of a younger request cannot be told yet: its data may be waiting unread while
// the loop reads another socket. A part done so soon after another began points to fast
// connections, not to a slow one.
constexpr std::int64_t ShortestSpeedSampleMs = 100;
// A speed measured over less time than this says little.
constexpr std::int64_t SpeedSampleMs = 300;
// An answer this slow may be cut after all: what a server has sent ahead on a connection is a
// fraction of a second of its speed, a few hundred KiB at this speed, little beside the
// seconds a slow connection would hold up the end.
constexpr std::int64_t CuttableSpeed = 2 * 1024 * 1024;
// A span is at least this long...
constexpr std::int64_t SpanMinimum = 1024 * 1024;
// ...and what the part's connection fetches in this time, but no more than a part's share of
// what the job has left, so that the spans shrink towards the end, where a slow connection
// would hold up the rest. Before the connection's speed is known, what one just too fast to
// be cut fetches in that time: a slower one is cut when a helper needs its bytes, a faster
// one ends its first span within that time. A rest shorter than half a span joins the span
// rather than costing a request (a connection) of its own.
constexpr std::int64_t SpanMs = 4000;
constexpr std::int64_t FirstSpan = CuttableSpeed * SpanMs / 1000;

std::int64_t Remaining(const TRangeNow& Range) {
    return Range.End + 1 - Range.Next;
}

bool SlowAnswer(const TRangeNow& Range) {
    return Range.Asking && Range.Receiving && Range.ElapsedMs >= SpeedSampleMs &&
           Range.RequestRcvd * 1000 / Range.ElapsedMs <= CuttableSpeed;
}

std::int64_t Unrequested(const TRangeNow& Range) {
    return Range.End + 1 - TSpanPlanner::FirstUnrequested(Range);
}

} // namespace

std::int64_t TSpanPlanner::Share(std::int64_t Left, std::int64_t Ranges) {
    return std::max(SpanMinimum, Left / std::max<std::int64_t>(Ranges, 1));
}

std::int64_t TSpanPlanner::RequestEnd(std::int64_t Begin, std::int64_t RangeEnd, std::int64_t Speed,
                                      std::int64_t Left, std::int64_t Ranges) {
    const std::int64_t Span =
        std::clamp(Speed > 0 ? Speed * SpanMs / 1000 : FirstSpan, SpanMinimum, Share(Left, Ranges));
    const std::int64_t End = Begin + Span - 1;
    return RangeEnd - End < std::max(SpanMinimum, Span / 2) ? RangeEnd : End;
}

std::int64_t TSpanPlanner::FirstUnrequested(const TRangeNow& Range) {
    if (!Range.Asking || SlowAnswer(Range)) return Range.Next;
    if (Range.AnswerEnd < 0) return Range.End + 1; // an answer to the end
    return std::max(Range.Next, Range.AnswerEnd + 1);
}

bool TSpanPlanner::EndsSoon(const TRangeNow& Range) {
    // Bytes beyond what a young request asked for need a request of their own anyway: a
    // connection freed now may as well make it, rather than wait for that answer's speed.
    if (Range.ElapsedMs < ShortestSpeedSampleMs) return !Range.Asking || Unrequested(Range) == 0;
    // Bytes it fetches in EndsSoonMs at the speed of its answer so far.
    return Remaining(Range) <= Range.RequestRcvd * EndsSoonMs / Range.ElapsedMs;
}

int TSpanPlanner::LargestUnrequested(const std::vector<TRangeNow>& Ranges) {
    int Largest = -1;
    for (std::size_t I = 0; I < Ranges.size(); ++I) {
        const TRangeNow& Range = Ranges[I];
        if (!Range.Done && Unrequested(Range) > HandOverMinimum && !EndsSoon(Range) &&
            (Largest < 0 || Unrequested(Range) > Unrequested(Ranges[Largest])))
            Largest = static_cast<int>(I);
    }
    return Largest;
}

std::int64_t TSpanPlanner::SplitAt(const TRangeNow& Slow, std::int64_t HelperSpeed,
                                   std::int64_t Share) {
    const std::int64_t First = FirstUnrequested(Slow);
    const std::int64_t Rest = Slow.End + 1 - First;
    if (Slow.Speed > 0) return First + SlowPartKeeps(Rest, Slow.Speed, HelperSpeed);
    // Nothing tells yet which is faster: both get as much to fetch, counting what the slow
    // range's request has still to bring; and the helper takes no more than a share off the
    // top, so that connections freed together each take a share of their own instead of
    // each halving what the one before left (small spans at the end, each a new connection).
    const std::int64_t Asked = First - Slow.Next;
    return First + std::max({(Rest - Asked) / 2, Rest - Share, std::int64_t{0}});
}

std::int64_t TSpanPlanner::SlowPartKeeps(std::int64_t Unrequested, std::int64_t SlowSpeed,
                                         std::int64_t HelperSpeed) {
    const std::int64_t Half = Unrequested / 2;
    if (SlowSpeed <= 0 || HelperSpeed <= SlowSpeed) return Half;
    // In floating point: the product of a byte count and a speed may not fit 64 bits.
    const double Share =
        static_cast<double>(SlowSpeed) / static_cast<double>(SlowSpeed + HelperSpeed);
    return std::clamp(static_cast<std::int64_t>(static_cast<double>(Unrequested) * Share),
                      std::int64_t{1}, Half);
}
