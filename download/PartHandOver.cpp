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
// range of its own. The helper is a new client in the finished one's place, so a hand-over
// never adds a connection; only the trial beyond a server's learnt cap starts a helper of its
// own, to find out whether the server now takes one more.

#include <algorithm>
#include <cassert>

#include "download/HttpDownload.h"

// Called when Finished has just completed its range; true when its connection now serves
// another range. A part that waits to ask again (refused, failed or cut off) fetches
// nothing: its whole range goes first. Otherwise a new part fetches the upper end of the
// largest unrequested rest of a range.
bool THttpDownload::HandOver(const TPartHttp& Finished) {
    if (FPhase != TRunPhase::Fetching) return false;
    const auto Now = std::chrono::steady_clock::now();
    // A range that may be asked for soon gets the connection first.
    if (TPartHttp* Idle = FHttpParts.LargestWaiting(false, Now + std::chrono::seconds(1))) {
        // The connection that came free is the finished part's server's.
        if (Spreading()) MovePart(Idle, Finished.Source);
        Idle->Wake(false, [this, Idle] { ResumePart(Idle); });
        TakeParkedAfter(Idle);
        ++FOutcome.Counts.TakeOvers;
        return true;
    }
    TPartHttp* Helper = SplitForHelper(Finished.Speed(Now), Now);
    if (!Helper) return false;
    Helper->Source = Finished.Source; // a fast server gets the work of a slow one
    ++FOutcome.Counts.TakeOvers;
    IssueRequest(Helper);
    return true;
}

TPartHttp* THttpDownload::SplitForHelper(std::int64_t HelperSpeed,
                                         std::chrono::steady_clock::time_point Now) {
    std::vector<TRangeNow> Ranges;
    for (const auto& Part : FHttpParts)
        Ranges.push_back(Part->RangeNow(Now));
    const int SlowIndex = TSpanPlanner::LargestUnrequested(Ranges);
    if (SlowIndex < 0) return nullptr;
    TPartHttp* Slow = FHttpParts[static_cast<std::size_t>(SlowIndex)];
    const std::int64_t Split =
        TSpanPlanner::SplitAt(Ranges[SlowIndex], HelperSpeed,
                              TSpanPlanner::Share(FFileSize - FTotalRcvdSize, SpanShares()));
    const std::int64_t OldEnd = Slow->EndOffset();
    Slow->SetEndOffset(Split - 1);
    // The list stays in file order: the state is written in list order and read as a tiling.
    TPartHttp* Helper = FHttpParts.InsertAfter(Slow, NewPart());
    Helper->ExpectSpeed(HelperSpeed);
    Helper->SetStartOffset(Split);
    Helper->SetEndOffset(OldEnd);
    // Parts let go here may be the very client whose request-done handler is running.
    FHttpParts.JoinFinished();
    assert(FHttpParts.TileFile(FFileSize));
    FResume.Changed(); // the new tiling is saved at the next tick
    return Helper;
}
