#pragma once
// The connections a server lets the job have at once. Many download sites let an address
// have only a few and refuse the rest (503, 429, a refused or reset connection). What the
// refusals show becomes the job's limit: only that many requests are kept in flight, a
// refused part waits for one of them instead of knocking again on its own, and now and then
// one request more than the limit is tried, in case the cap was lifted or was lower only
// for a while. A server that refuses every request is not capping anything: its parts back
// off on their own, as after any failure.
//
// Numbers in, numbers out: the job says how many of its requests are out and how many carry
// data, and hands out the connections the slots allow. One object stands for one server.

#include <chrono>
#include <cstdint>

// Names the request tried beyond the limit; the slots only compare it, never follow it.
using TSlotKey = const void*;

// What a part whose request failed does next.
enum class TAfterFailure : std::uint8_t {
    OnItsOwn,       // asks again after its own pause, as after any failure
    Wait,           // waits until the job hands it a connection
    WaitWithOthers, // the cap has just shown: every part waiting to ask waits for one too
};

class TConnectionSlots {
public:
    using TClock = std::chrono::steady_clock;

    // A new run, perhaps of another address: nothing is known of the server. A trial comes
    // TrialMs after a refusal at the soonest, and three times as long at the latest.
    void Reset(unsigned TrialMs);
    // Requests the server takes at once; 0 while it has refused none beside others.
    unsigned Limit() const { return FLimit; }
    bool Capped() const { return FLimit > 0; }

    // Key's request failed; Refused: the server would not take it. Transferring requests
    // of other parts carry data meanwhile.
    TAfterFailure Failed(TSlotKey Key, bool Refused, unsigned Transferring, TClock::time_point Now);
    // How many waiting parts may be handed a connection while InFlight requests are out or
    // about to go out.
    unsigned Free(unsigned InFlight) const;

    // Once a tick. TrialCarries: the trial's request carries data (or its part is gone or
    // done). Returns true when one request more than the limit is due: the job then hands
    // a waiting part a connection and names it with TrialBegins.
    bool Tick(bool TrialCarries, unsigned InFlight, unsigned Transferring, TClock::time_point Now);
    void TrialBegins(TSlotKey Key) { FTrial = Key; }
    // The request tried beyond the limit; null when none is.
    TSlotKey Trial() const { return FTrial; }

private:
    void TrialOver(bool Taken, TClock::time_point Now);
    void PlanTrial(TClock::time_point Now);

    unsigned FLimit = 0;
    unsigned FShortRefusals = 0; // refusals in a row while fewer than the limit transferred
    unsigned FTrialMs = 10000;
    TClock::time_point FNextTrial;
    TSlotKey FTrial = nullptr;
};
