// The job's side of a server that caps its connections (download/ConnectionSlots.h): it
// tells the slots how its requests stand and hands the connections they allow to the parts
// that wait for one, the largest range first.

#include <algorithm>
#include <cassert>

#include "download/HttpDownload.h"

namespace {

using TClock = std::chrono::steady_clock;

} // namespace

// Called when Part's request failed; true when Part now waits for a connection. The cap is
// its source's: another server's connections say nothing of this one's.
bool THttpDownload::WaitForConnection(TPartHttp* Part, std::uint16_t ErrCode) {
    const auto Now = TClock::now();
    TConnectionSlots& Slots = Part->Source->Slots;
    if (ErrCode != 0 && RefusedRequest(Part->StatusCode(), ErrCode)) {
        Part->Source->RefusesConnections = true;
        CloseOpenedConnections(Part->Source);
    }
    const bool WasTrial = Slots.Trial() == Part;
    const TAfterFailure Next = Slots.Failed(Part, RefusedRequest(Part->StatusCode(), ErrCode),
                                            TransferringOf(Part->Source), Now);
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
            if (Other->Source == Part->Source && Other->RetryPending()) Other->Park();
    FillSlots();
    return true;
}

// While other requests carry data, a free connection is worth taking as soon as the part
// may ask; while none does, it says nothing of the server, and the part keeps its back-off,
// as it would without a cap. A source with a free connection takes the largest waiting
// range, whichever source refused it.
void THttpDownload::FillSlots() {
    if (FPhase != TRunPhase::Fetching) return;
    for (std::size_t I = 0; I < FSources.size(); ++I) {
        TDownloadSource& Source = FSources[I];
        if (!Source.Serving() || (FOnly && FOnly != &Source)) continue;
        while (Source.Slots.Free(InFlightOf(&Source)) > 0) {
            if (TPartHttp* Next = FHttpParts.LargestWaiting(true, TClock::time_point::max())) {
                MovePart(Next, &Source);
                Next->Wake(TransferringOf(&Source) == 0, [this, Next] { ResumePart(Next); });
                TakeParkedAfter(Next);
                continue;
            }
            // No range waits (the parked ones were taken over, or a finished part found no
            // range worth helping a moment ago): the free connection helps the largest.
            TPartHttp* Helper = SplitForHelper(0, TClock::now());
            if (!Helper) return;
            Helper->Source = &Source;
            IssueRequest(Helper);
        }
    }
}

// Once a tick, for each source: the trial beyond its limit is judged, or begins with the
// largest parked range or, when none is parked, as a helper of the largest range.
void THttpDownload::WatchConnections() {
    if (FPhase != TRunPhase::Fetching) return;
    const auto Now = TClock::now();
    for (std::size_t I = 0; I < FSources.size(); ++I) {
        TDownloadSource& Source = FSources[I];
        if (!Source.Serving() || (FOnly && FOnly != &Source)) continue;
        TConnectionSlots& Slots = Source.Slots;
        const auto* Trial = static_cast<const TPartHttp*>(Slots.Trial());
        // A part of the list is looked at only once the list is known to hold it.
        const bool TrialCarries =
            Trial && (!FHttpParts.Holds(Trial) || Trial->Done() || Trial->Source != &Source ||
                      (Trial->Accepting() && Trial->RequestRcvd() > 0));
        if (!Slots.Tick(TrialCarries, InFlightOf(&Source), TransferringOf(&Source), Now)) continue;
        if (TPartHttp* Next = FHttpParts.LargestWaiting(true, Now)) {
            MovePart(Next, &Source);
            Slots.TrialBegins(Next);
            Next->Wake(false, [this, Next] { ResumePart(Next); });
        } else if (TPartHttp* Helper = SplitForHelper(0, Now)) {
            // No range waits (the parked ones were taken over): the trial helps the largest.
            Helper->Source = &Source;
            Slots.TrialBegins(Helper);
            IssueRequest(Helper);
        }
    }
    FillSlots();
}

// Under a cap the ranges of the first split would each cost a connection of their own, one
// after another, and each new connection its round trips. The range that gets a freed
// connection takes over the parked ranges after it that have received nothing, so that the
// few connections allowed run long spans; the connections that come free later split it
// again as helpers, as on a server without a cap. The trial's range stays as it is: its
// part is judged by what becomes of it.
void THttpDownload::TakeParkedAfter(TPartHttp* Part) {
    if (!Part->Source) return; // it waits for a source to join
    const TConnectionSlots& Slots = Part->Source->Slots;
    if (!Slots.Capped() || Part->OpenEnded()) return;
    bool Took = false;
    for (TPartHttp* Next = FHttpParts.After(Part);
         Next && Next->Parked() && Next->RcvdSize == 0 && Next != Slots.Trial();
         Next = FHttpParts.After(Part)) {
        Part->SetEndOffset(Next->EndOffset());
        FHttpParts.Drop(Next);
        Took = true;
    }
    if (!Took) return;
    assert(FHttpParts.TileFile(FFileSize));
    FResume.Changed(); // the new tiling is saved at the next tick
}

// Each range's span is a share of what is left; under a cap only the connections allowed
// fetch at once, so the share is theirs, not that of ranges waiting their turn.
std::int64_t THttpDownload::SpanShares() const {
    std::int64_t Capped = 0;
    bool AllCapped = true;
    for (std::size_t I = 0; I < FSources.size(); ++I) {
        const TDownloadSource& Source = FSources[I];
        if (!Source.Serving() || (FOnly && FOnly != &Source)) continue;
        if (Source.Slots.Capped())
            Capped += Source.Slots.Limit();
        else
            AllCapped = false;
    }
    if (AllCapped && Capped > 0) return Capped;
    // While a fresh split is being made the list is not yet full.
    return static_cast<std::int64_t>(std::max<std::size_t>(FHttpParts.size(), FPartCount));
}
