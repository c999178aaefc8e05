// Servers that cap the connections of an address (what the job has learnt of one is in
// TConnectionLimit). A part refused while others of the job carry data waits for a
// connection instead of asking on its own: it is handed one when a request of the job ends,
// and one more request than the server took is tried now and then. A server that refuses
// every request is not capping anything; the parts then back off on their own, as after any
// failure.

#include <algorithm>

#include "download/HttpDownload.h"

namespace {

using TClock = std::chrono::steady_clock;

unsigned MsUntil(TClock::time_point When) {
    const auto Ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(When - TClock::now()).count();
    return Ms > 0 ? static_cast<unsigned>(Ms) : 0;
}

} // namespace

// Called when Part's request failed; true when Part now waits for a connection.
bool THttpDownload::WaitForConnection(TPartHttp* Part, std::uint16_t ErrCode) {
    const auto Now = TClock::now();
    if (Part == FTrialPart) {
        FTrialPart = nullptr;
        FConnections.TrialOver(false, Now);
    }
    if (!RefusedRequest(Part->StatusCode(), ErrCode)) return false;
    const unsigned Transferring = FHttpParts.Transferring();
    if (Transferring == 0) return false;
    FRetry.Plan(Part->Tries, Part->FailedTry(ErrCode), Now);
    const bool Learnt = !FConnections.Known();
    FConnections.Refused(Transferring, Now);
    Part->Park();
    // Parts refused before the cap showed would otherwise each knock again on their own.
    if (Learnt)
        for (const auto& Other : FHttpParts)
            if (Other->RetryPending()) Other->Park();
    FillSlots();
    return true;
}

// Hands the connections the server allows to parked parts, the largest range first. While
// other requests carry data, a free connection is worth taking as soon as the part may ask;
// while none does, it says nothing of the server, and the part keeps its back-off, as it
// would without a cap.
void THttpDownload::FillSlots() {
    if (!FConnections.Known() || FPhase != TRunPhase::Fetching) return;
    const unsigned Allowed = FConnections.Limit() + (FTrialPart ? 1 : 0);
    while (FHttpParts.InFlight() < Allowed) {
        TPartHttp* Next = FHttpParts.LargestWaiting(true, TClock::time_point::max());
        if (!Next) return;
        Wake(Next, FHttpParts.Transferring() == 0);
    }
}

// A part that has just finished lends its connection to the largest range that waits, when
// that may be asked for soon; true then.
bool THttpDownload::LendToIdlePart() {
    TPartHttp* Idle = FHttpParts.LargestWaiting(false, TClock::now() + std::chrono::seconds(1));
    if (!Idle) return false;
    Wake(Idle);
    return true;
}

// KeepBackOff: the part waits out its own pause too, not only the earliest time it may ask.
void THttpDownload::Wake(TPartHttp* Part, bool KeepBackOff) {
    const auto When = KeepBackOff ? std::max(Part->Tries.EarliestRequest, Part->Tries.RetryAt)
                                  : Part->Tries.EarliestRequest;
    Part->ResumeAfter(MsUntil(When), [this, Part] { ResumePart(Part); });
}

// Once a tick: the limit grows to what the server is seen to take, and now and then one
// request more than the limit is tried.
void THttpDownload::WatchConnections() {
    if (!FConnections.Known() || FPhase != TRunPhase::Fetching) return;
    const auto Now = TClock::now();
    if (FTrialPart) {
        const bool Gone = !FHttpParts.Holds(FTrialPart);
        if (Gone || FTrialPart->Done() ||
            (FTrialPart->Accepting() && FTrialPart->RequestRcvd() > 0)) {
            FTrialPart = nullptr;
            FConnections.TrialOver(true, Now);
        }
    } else if (FConnections.TrialDue(Now) && FHttpParts.InFlight() >= FConnections.Limit()) {
        FTrialPart = FHttpParts.LargestWaiting(true, Now);
        if (FTrialPart) Wake(FTrialPart);
    }
    FConnections.Allowed(FHttpParts.Transferring());
    FillSlots();
}
