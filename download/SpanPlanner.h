#pragma once
// How the ranges of a download are asked for: in spans, and with help for a slow range from
// a connection whose range is done. It works on numbers only (where each range stands, what
// its request has brought and how fast), which the job reads off its parts; it opens no
// connection and knows no server, so that it can be tried out with made-up figures.
//
// A split made once at the start would end the download when its slowest connection ends;
// instead a connection that has fetched its range takes over the upper end of what the
// largest range has not yet asked for (half of it, or more when the slow range is much
// slower), and the slow range stops at the new end. No fast answer is ever cut for this: the
// bytes a server has sent (and a site pays for) are all taken. On a fast link a server sends
// megabytes ahead into the sockets' buffers, which a cut would throw away. So a range is asked
// for in spans, each of which its connection fetches within a few seconds at its own speed,
// and a helper takes only from what no request has asked for yet.

#include <cstdint>
#include <vector>

// One range as the planner sees it at one moment.
struct TRangeNow {
    std::int64_t Next = 0;        // the first byte of the range not yet received
    std::int64_t End = 0;         // the last byte of the range
    bool Done = false;            // the range asks for nothing more
    bool Asking = false;          // a request of the range is out
    bool Receiving = false;       // its answer's body goes into the file
    std::int64_t AnswerEnd = -1;  // the last byte that answer carries; -1: up to the file's end
    std::int64_t RequestRcvd = 0; // bytes that answer has brought so far
    std::int64_t ElapsedMs = 0;   // since that request went out
    std::int64_t Speed = 0;       // bytes a second of the range's connection; 0: not known yet
};

class TSpanPlanner {
public:
    // The last byte of the next request of a range that ends at RangeEnd, the request
    // beginning at Begin: what a connection of Speed fetches in a few seconds (a first span
    // when its speed is not known yet), at most a share of the Left bytes of the file that
    // its Ranges have not received, at least a minimum; a short rest joins the span.
    static std::int64_t RequestEnd(std::int64_t Begin, std::int64_t RangeEnd, std::int64_t Speed,
                                   std::int64_t Left, std::int64_t Ranges);
    // The first byte of Range that a helper may take: one that no request of it has asked
    // for, or the next one it expects when its answer is slow enough to be cut.
    static std::int64_t FirstUnrequested(const TRangeNow& Range);
    // A range that arrives fast enough to end within a moment, or whose answer is too young to
    // tell and carries all the range has left, gets no helper.
    static bool EndsSoon(const TRangeNow& Range);
    // Of Ranges, the one with the most bytes that no request has asked for yet, when a helper
    // is worth it; -1 when none is.
    static int LargestUnrequested(const std::vector<TRangeNow>& Ranges);
    // A connection's share of the Left bytes that Ranges connections fetch: at least a
    // span's minimum.
    static std::int64_t Share(std::int64_t Left, std::int64_t Ranges);
    // Where a helper of HelperSpeed takes over the upper end of Slow: its first byte. Share
    // is a connection's share of what is left.
    static std::int64_t SplitAt(const TRangeNow& Slow, std::int64_t HelperSpeed,
                                std::int64_t Share);
    // Of Unrequested bytes, what the slow range keeps when a helper takes over the rest: the
    // share that it fetches in the time the helper takes for the rest, when both speeds are
    // known; half otherwise, and never less than half for the helper.
    static std::int64_t SlowPartKeeps(std::int64_t Unrequested, std::int64_t SlowSpeed,
                                      std::int64_t HelperSpeed);
};
