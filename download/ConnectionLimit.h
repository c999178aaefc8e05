#pragma once
// What the job has learnt of a server that caps its connections: many download sites let
// an address have only a few at once and refuse the rest (503, 429, a refused or reset
// connection). The job then keeps only that many requests in flight, instead of knocking
// again with every waiting part, and now and then tries one more, in case the cap was
// lifted or was lower only for a while.

#include <chrono>
#include <cstdint>

class TConnectionLimit {
public:
    using TClock = std::chrono::steady_clock;

    // Requests the server takes at once; 0 while it has refused none beside others.
    unsigned Limit() const { return FLimit; }
    bool Known() const { return FLimit > 0; }
    void Forget() {
        FLimit = 0;
        FShortRefusals = 0;
    }

    // A request was refused while Transferring other requests carried data: that is what
    // the server allows.
    void Refused(unsigned Transferring, TClock::time_point Now);
    // Transferring requests carry data at once: the server allows at least that many.
    void Allowed(unsigned Transferring);

    // Whether one request more than the limit may be tried now.
    bool TrialDue(TClock::time_point Now) const { return Known() && Now >= FNextTrial; }
    // The request tried beyond the limit was taken (the limit grows) or refused.
    void TrialOver(bool Taken, TClock::time_point Now);

    // The shortest wait between two tries; the wait is drawn between this and three times it.
    unsigned TrialMs = 10000;

private:
    void PlanTrial(TClock::time_point Now);
    unsigned FLimit = 0;
    unsigned FShortRefusals = 0; // refusals in a row while fewer than the limit transferred
    TClock::time_point FNextTrial;
};
