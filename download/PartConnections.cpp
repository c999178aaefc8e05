// The job's side of a server that caps its connections (download/ConnectionSlots.h): it
// tells the slots how its requests stand and hands the connections they allow to the parts
// that wait for one, the largest range first.

#include "download/HttpDownload.h"

namespace {

using TClock = std::chrono::steady_clock;

} // namespace

// Called when Part's request failed; true when Part now waits for a connection.
bool THttpDownload::WaitForConnection(TPartHttp* Part, std::uint16_t ErrCode) {
    const auto Now = TClock::now();
    const bool WasTrial = FSlots.Trial() == Part;
    const TAfterFailure Next = FSlots.Failed(Part, RefusedRequest(Part->StatusCode(), ErrCode),
                                             FHttpParts.Transferring(), Now);
    if (Next == TAfterFailure::OnItsOwn) return false;
    // A short wait named beside running transfers is the cap said politely, not a server
    // going down: the part takes the next connection that comes free. The request tried
    // beyond the limit keeps the wait, so that the server hears no more than it asked for.
    TFailedTry Try = Part->FailedTry(ErrCode);
    Try.AtCap = !WasTrial;
    FRetry.Plan(Part->Tries, Try, Now);
    Part->Park();
    // Parts refused before the cap showed would otherwise each knock again on their own.
    if (Next == TAfterFailure::WaitWithOthers)
        for (const auto& Other : FHttpParts)
            if (Other->RetryPending()) Other->Park();
    FillSlots();
    return true;
}

// While other requests carry data, a free connection is worth taking as soon as the part
// may ask; while none does, it says nothing of the server, and the part keeps its back-off,
// as it would without a cap.
void THttpDownload::FillSlots() {
    if (FPhase != TRunPhase::Fetching) return;
    while (FSlots.Free(FHttpParts.InFlight()) > 0) {
        TPartHttp* Next = FHttpParts.LargestWaiting(true, TClock::time_point::max());
        if (!Next) return;
        Next->Wake(FHttpParts.Transferring() == 0, [this, Next] { ResumePart(Next); });
    }
}

// Once a tick: the trial beyond the limit is judged, or begins with the largest parked range.
void THttpDownload::WatchConnections() {
    if (FPhase != TRunPhase::Fetching) return;
    const auto Now = TClock::now();
    const auto* Trial = static_cast<const TPartHttp*>(FSlots.Trial());
    // A part of the list is looked at only once the list is known to hold it.
    const bool TrialCarries = Trial && (!FHttpParts.Holds(Trial) || Trial->Done() ||
                                        (Trial->Accepting() && Trial->RequestRcvd() > 0));
    if (FSlots.Tick(TrialCarries, FHttpParts.InFlight(), FHttpParts.Transferring(), Now)) {
        TPartHttp* Next = FHttpParts.LargestWaiting(true, Now);
        if (Next) {
            FSlots.TrialBegins(Next);
            Next->Wake(false, [this, Next] { ResumePart(Next); });
        }
    }
    FillSlots();
}
