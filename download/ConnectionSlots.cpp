#include "download/ConnectionSlots.h"

#include "download/RetryPolicy.h"

void TConnectionSlots::Reset(unsigned TrialMs) {
    FLimit = 0;
    FShortRefusals = 0;
    FTrialMs = TrialMs;
    FTrial = nullptr;
}

// A refusal while fewer requests than the limit transfer may only mean that the server has
// not yet let go of a connection that just ended; the limit drops only when it happens again.
TAfterFailure TConnectionSlots::Failed(TSlotKey Key, bool Refused, unsigned Transferring,
                                       TClock::time_point Now) {
    if (Key && Key == FTrial) TrialOver(false, Now);
    if (!Refused || Transferring == 0) return TAfterFailure::OnItsOwn;
    const bool Learnt = !Capped();
    if (Learnt || (Transferring < FLimit && ++FShortRefusals >= 2)) {
        FLimit = Transferring;
        FShortRefusals = 0;
        PlanTrial(Now);
    }
    return Learnt ? TAfterFailure::WaitWithOthers : TAfterFailure::Wait;
}

unsigned TConnectionSlots::Free(unsigned InFlight) const {
    if (!Capped()) return 0;
    const unsigned Allowed = FLimit + (FTrial ? 1 : 0);
    return InFlight < Allowed ? Allowed - InFlight : 0;
}

// The limit grows to what the server is seen to take.
bool TConnectionSlots::Tick(bool TrialCarries, unsigned InFlight, unsigned Transferring,
                            TClock::time_point Now) {
    if (!Capped()) return false;
    bool Due = false;
    if (FTrial) {
        if (TrialCarries) TrialOver(true, Now);
    } else
        Due = Now >= FNextTrial && InFlight >= FLimit;
    if (Transferring >= FLimit) {
        FLimit = Transferring;
        FShortRefusals = 0;
    }
    return Due;
}

void TConnectionSlots::TrialOver(bool Taken, TClock::time_point Now) {
    FTrial = nullptr;
    if (Taken) {
        ++FLimit;
        FShortRefusals = 0;
    }
    PlanTrial(Now);
}

void TConnectionSlots::PlanTrial(TClock::time_point Now) {
    FNextTrial = Now + std::chrono::milliseconds(FTrialMs + RandomBelow(2 * FTrialMs + 1));
}
