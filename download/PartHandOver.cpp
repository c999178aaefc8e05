// Parts that help each other. A split made once at the start would end the download when
// its slowest connection ends; instead a part that has fetched its range takes over the
// upper end of what the largest range has not yet asked for (half of it, or more when the
// slow part is much slower), and the slow part stops at the new end.
//
// No fast answer is ever cut for this: the bytes a server has sent (and a site pays for)
// are all taken. On a fast link a server sends megabytes ahead into the sockets' buffers,
// which a cut would throw away. So a part asks for its range in spans, each of which its
// connection fetches within a few seconds at its own speed, and a helper takes only from
// what no request has asked for yet. Every span is a new connection (requests say
// "Connection: Close"), so a fast connection asks large spans: few requests, and a
// connection that runs well is kept for as long as its range lasts.
//
// The ranges keep tiling the file, each with the bytes received counted from its start, so
// the resume state keeps its shape: the finished range joins the range after it (whose
// received bytes then simply begin earlier), and the new range sits right after the one it
// was cut from. Only a finished last range has nothing after it to join; it stays as a
// range of its own. The helper is a new client in the finished one's place, so the number
// of connections never grows.

#include <algorithm>
#include <cassert>

#include "download/HttpDownload.h"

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

std::int64_t Remaining(const TPartHttp& Part) {
    return Part.Length() - Part.RcvdSize;
}

bool SlowAnswer(const TPartHttp& Part) {
    const std::int64_t Elapsed = Part.RequestElapsedMs(std::chrono::steady_clock::now());
    return Part.Busy() && Part.Accepting() && Elapsed >= SpeedSampleMs &&
           Part.RequestRcvd() * 1000 / Elapsed <= CuttableSpeed;
}

// The first byte of Part's range that a helper may take: one that no request of it has asked
// for, or the next one it expects when its answer is slow enough to be cut.
std::int64_t FirstUnrequested(const TPartHttp& Part) {
    const std::int64_t Next = Part.StartOffset() + Part.RcvdSize;
    if (!Part.Busy() || SlowAnswer(Part)) return Next;
    if (Part.AnswerEnd() < 0) return Part.EndOffset() + 1; // an answer to the end
    return std::max(Next, Part.AnswerEnd() + 1);
}

std::int64_t Unrequested(const TPartHttp& Part) {
    return Part.EndOffset() + 1 - FirstUnrequested(Part);
}

} // namespace

// Called when Finished has just completed its range; true when its connection now serves
// another range. A part that waits to ask again (refused, failed or cut off) fetches
// nothing: its whole range goes first. Otherwise a new part fetches the upper end of the
// largest unrequested rest of a range: half of it, or more when the slow part is slower
// than the finished one, so that both may end at about the same time.
bool THttpDownload::HandOver(const TPartHttp& Finished) {
    if (FPhase != TRunPhase::Fetching) return false;
    if (LendToIdlePart()) {
        ++FRunCounts.TakeOvers;
        return true;
    }
    TPartHttp* Slow = LargestUnrequested();
    if (!Slow) return false;
    const auto Now = std::chrono::steady_clock::now();
    const std::int64_t HelperSpeed = Finished.Speed(Now);
    const std::int64_t Split =
        FirstUnrequested(*Slow) + SlowPartKeeps(Unrequested(*Slow), Slow->Speed(Now), HelperSpeed);
    const std::int64_t OldEnd = Slow->EndOffset();
    Slow->SetEndOffset(Split - 1);
    TPartHttp* Helper = InsertPartAfter(Slow);
    Helper->ExpectSpeed(HelperSpeed);
    Helper->URL = FRealURL;
    Helper->SetStartOffset(Split);
    Helper->SetEndOffset(OldEnd);
    JoinFinishedRanges();
    assert(RangesTileFile());
    ++FRunCounts.TakeOvers;
    FSaveDue = true; // the new tiling is saved at the next tick
    IssueRequest(Helper);
    return true;
}

// A range that arrives fast enough, or too recently to tell, gets no helper.
bool THttpDownload::EndsSoon(const TPartHttp& Part, std::chrono::steady_clock::time_point Now) {
    const std::int64_t Elapsed = Part.RequestElapsedMs(Now);
    if (Elapsed < ShortestSpeedSampleMs) return true;
    // Bytes it fetches in EndsSoonMs at the speed of its answer so far.
    return Remaining(Part) <= Part.RequestRcvd() * EndsSoonMs / Elapsed;
}

// The part with the most bytes that no request has asked for yet, when that is worth a
// hand-over.
TPartHttp* THttpDownload::LargestUnrequested() const {
    const auto Now = std::chrono::steady_clock::now();
    TPartHttp* Largest = nullptr;
    for (const auto& Part : FHttpParts)
        if (!Part->Done() && Unrequested(*Part) > HandOverMinimum && !EndsSoon(*Part, Now) &&
            (!Largest || Unrequested(*Part) > Unrequested(*Largest)))
            Largest = Part.get();
    return Largest;
}

std::int64_t THttpDownload::RequestEnd(const TPartHttp& Part, std::int64_t Begin) const {
    // While a fresh split is being made the list is not yet full.
    const auto Parts =
        static_cast<std::int64_t>(std::max<std::size_t>(FHttpParts.size(), FPartCount));
    const std::int64_t Share = std::max(SpanMinimum, (FFileSize - FTotalRcvdSize) / Parts);
    const std::int64_t Speed = Part.Speed(std::chrono::steady_clock::now());
    const std::int64_t Span =
        std::clamp(Speed > 0 ? Speed * SpanMs / 1000 : FirstSpan, SpanMinimum, Share);
    const std::int64_t End = Begin + Span - 1;
    return Part.EndOffset() - End < std::max(SpanMinimum, Span / 2) ? Part.EndOffset() : End;
}

// Of Unrequested bytes, what the slow part keeps when a helper takes over the rest: the
// share that it fetches in the time the helper takes for the rest, when both speeds are
// known; half otherwise, and never less than half for the helper.
std::int64_t THttpDownload::SlowPartKeeps(std::int64_t Unrequested, std::int64_t SlowSpeed,
                                          std::int64_t HelperSpeed) {
    const std::int64_t Half = Unrequested / 2;
    if (SlowSpeed <= 0 || HelperSpeed <= SlowSpeed) return Half;
    // In floating point: the product of a byte count and a speed may not fit 64 bits.
    const double Share =
        static_cast<double>(SlowSpeed) / static_cast<double>(SlowSpeed + HelperSpeed);
    return std::clamp(static_cast<std::int64_t>(static_cast<double>(Unrequested) * Share),
                      std::int64_t{1}, Half);
}

// The list stays in file order: the state is written in list order and read as a tiling.
TPartHttp* THttpDownload::InsertPartAfter(const TPartHttp* Before) {
    TPartHttp* Part = AddPart(); // at the end of the list
    auto Position = std::find_if(FHttpParts.begin(), FHttpParts.end(),
                                 [Before](const auto& P) { return P.get() == Before; });
    std::rotate(Position + 1, FHttpParts.end() - 1, FHttpParts.end());
    return Part;
}

// Every finished range that has a range after it becomes the front of that range: the
// received bytes of a range are counted from its start, and a finished range followed by
// received bytes is just more received bytes. The next byte each part asks for stays the
// same. Parts let go here may be the very client whose request-done handler is running.
void THttpDownload::JoinFinishedRanges() {
    std::vector<std::unique_ptr<TPartHttp>> Joined;
    for (std::size_t I = 0; I + 1 < FHttpParts.size();) {
        TPartHttp& Finished = *FHttpParts[I];
        if (!Finished.Done() || !Finished.Complete()) {
            ++I;
            continue;
        }
        TPartHttp& After = *FHttpParts[I + 1];
        After.TakeFront(Finished);
        Joined.push_back(std::move(FHttpParts[I]));
        FHttpParts.erase(FHttpParts.begin() + static_cast<std::ptrdiff_t>(I));
    }
    ReleaseLater(std::move(Joined));
}

// A part whose answer runs past the end of its range (a 200 carrying the whole file, which
// another part now fetches the rest of): nothing past the end is written, and the
// connection ends as soon as the range is full.
void THttpDownload::CutPastEnd(TPartHttp* Part) {
    if (Part->Complete() && Part->AnswerRunsPastEnd() && Part->Busy()) Part->Abort();
}
