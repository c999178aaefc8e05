// Parts that help each other. A split made once at the start would end the download when
// its slowest connection ends; instead a part that has fetched its range takes over the
// upper half of the largest range still to come, and the slow part stops at the new end.
//
// The ranges keep tiling the file, each with the bytes received counted from its start, so
// the resume state keeps its shape: the finished range joins the range after it (whose
// received bytes then simply begin earlier), and the new range sits right after the one it
// was cut from. Only a finished last range has nothing after it to join; it stays as a
// range of its own. The helper is a new client in the finished one's place, so the number
// of connections never grows.

#include <algorithm>

#include "download/HttpDownload.h"

namespace {

// Below this much left to fetch a new connection costs more than the help it brings.
constexpr std::int64_t HandOverMinimum = 1024 * 1024;
// Nor is a range worth helping that ends within this time at its present speed: cutting it
// would only waste what the server has already sent ahead on its connection.
constexpr std::int64_t EndsSoonMs = 1000;
// The speed of a younger request cannot be told yet: its data may be waiting unread while
// the loop reads another socket. A part done so soon after another began points to fast
// connections, not to a slow one.
constexpr std::int64_t ShortestSpeedSampleMs = 100;

std::int64_t Remaining(const TPartHttp& Part) {
    return Part.Length() - Part.RcvdSize;
}

} // namespace

// Called when a part has just completed its range; true when a new part now fetches the
// upper half of another one's.
bool THttpDownload::HandOver() {
    if (FStopFlag || FFinishing) return false;
    TPartHttp* Slow = LargestRemaining();
    if (!Slow) return false;
    const std::int64_t Next = Slow->StartOffset() + Slow->RcvdSize;
    const std::int64_t Split = Next + Remaining(*Slow) / 2;
    const std::int64_t OldEnd = Slow->EndOffset();
    // The slow part's request may already have gone out for the old end: its answer is cut
    // at the new end (see CutPastEnd); a request still to come asks only up to it.
    Slow->SetEndOffset(Split - 1);
    TPartHttp* Helper = InsertPartAfter(Slow);
    Helper->URL = FRealURL;
    Helper->SetStartOffset(Split);
    Helper->SetEndOffset(OldEnd);
    JoinFinishedRanges();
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

// The running part with the most bytes still to fetch, when that is worth a hand-over.
TPartHttp* THttpDownload::LargestRemaining() const {
    const auto Now = std::chrono::steady_clock::now();
    TPartHttp* Largest = nullptr;
    for (const auto& Part : FHttpParts)
        if (!Part->Done && Remaining(*Part) > HandOverMinimum && !EndsSoon(*Part, Now) &&
            (!Largest || Remaining(*Part) > Remaining(*Largest)))
            Largest = Part.get();
    return Largest;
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
        if (!Finished.Done || !Finished.Complete()) {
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

// A part whose range was shortened under a running answer: nothing past the new end is
// written, and the connection ends as soon as the range is full instead of carrying bytes
// that another part fetches.
void THttpDownload::CutPastEnd(TPartHttp* Part) {
    if (Part->Complete() && Part->AnswerRunsPastEnd() && Part->Busy()) Part->Abort();
}
