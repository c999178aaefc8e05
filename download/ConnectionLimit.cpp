#include "download/ConnectionLimit.h"

#include "download/RetryPolicy.h"

// A refusal while fewer requests than the limit transfer may only mean that the server has
// not yet let go of a connection that just ended; the limit drops only when it happens again.
void TConnectionLimit::Refused(unsigned Transferring, TClock::time_point Now) {
    if (Known() && Transferring >= FLimit) return;
    if (Known() && ++FShortRefusals < 2) return;
    FLimit = Transferring;
    FShortRefusals = 0;
    PlanTrial(Now);
}

void TConnectionLimit::Allowed(unsigned Transferring) {
    if (!Known() || Transferring < FLimit) return;
    FLimit = Transferring;
    FShortRefusals = 0;
}

void TConnectionLimit::TrialOver(bool Taken, TClock::time_point Now) {
    if (Taken) {
        ++FLimit;
        FShortRefusals = 0;
    }
    PlanTrial(Now);
}

void TConnectionLimit::PlanTrial(TClock::time_point Now) {
    FNextTrial = Now + std::chrono::milliseconds(TrialMs + RandomBelow(2 * TrialMs + 1));
}
