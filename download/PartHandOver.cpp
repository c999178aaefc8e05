// Parts that help each other, as the span planner (download/SpanPlanner.h) says: a part that
// has fetched its range takes over the upper end of what the largest range has not yet asked
// for, and the slow part stops at the new end. Every span is a new connection (requests say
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

// Called when Finished has just completed its range; true when its connection now serves
// another range. A part that waits to ask again (refused, failed or cut off) fetches
// nothing: its whole range goes first. Otherwise a new part fetches the upper end of the
// largest unrequested rest of a range.
bool THttpDownload::HandOver(const TPartHttp& Finished) {
    if (FPhase != TRunPhase::Fetching) return false;
    if (LendToIdlePart()) {
        ++FRunCounts.TakeOvers;
        return true;
    }
    const auto Now = std::chrono::steady_clock::now();
    std::vector<TRangeNow> Ranges;
    for (const auto& Part : FHttpParts)
        Ranges.push_back(Part->RangeNow(Now));
    const int SlowIndex = TSpanPlanner::LargestUnrequested(Ranges);
    if (SlowIndex < 0) return false;
    TPartHttp* Slow = FHttpParts[static_cast<std::size_t>(SlowIndex)].get();
    const std::int64_t HelperSpeed = Finished.Speed(Now);
    const std::int64_t Split = TSpanPlanner::SplitAt(Ranges[SlowIndex], HelperSpeed);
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
    FResume.Changed(); // the new tiling is saved at the next tick
    IssueRequest(Helper);
    return true;
}

// While a fresh split is being made the list is not yet full.
std::int64_t THttpDownload::RequestEnd(const TPartHttp& Part) const {
    const auto Ranges =
        static_cast<std::int64_t>(std::max<std::size_t>(FHttpParts.size(), FPartCount));
    return TSpanPlanner::RequestEnd(Part.NextByte(), Part.EndOffset(),
                                    Part.Speed(std::chrono::steady_clock::now()),
                                    FFileSize - FTotalRcvdSize, Ranges);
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
