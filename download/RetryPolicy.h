#pragma once
// How long a range keeps asking, and how long it waits before it asks again. A failed
// connection, or an answer that says "not now" (5xx, 408 Request Timeout, 429 Too Many
// Requests), is asked again after a pause. An answer that refuses the range (any other status
// but 200 and 206) or cannot be used (a broken head, two lengths, a Content-Range that does
// not name the bytes asked) ends the run when it comes three times in a row: every request
// asks the address the user gave, so three refusals are three fresh looks, and the server
// will not give those bytes. No range waits for ever: one that has received nothing for
// NoProgressLimitMs ends the run too, whatever the cause, and so does MaxTries failed
// requests in a row.
//
// The policy holds the settings; each range keeps its own count of tries (TTries). Both are
// numbers only: the job tells how a request ended, the policy says what follows and when.

#include <chrono>
#include <cstdint>

using TRetryClock = std::chrono::steady_clock;

// One range's tries.
struct TTries {
    unsigned DelayMs = 0;  // the pause after the next failure; doubles up to a limit
    unsigned Failed = 0;   // failed requests since data last arrived
    unsigned Refusals = 0; // refusals in a row
    std::int64_t Mark = 0; // bytes of the range received at the last look after a failure
    TRetryClock::time_point LastProgress = TRetryClock::now(); // when they last grew
    // When the range asks again on its own after a failed request, and the earliest moment
    // it may ask at all, also when it is handed a connection earlier: a server that refused
    // hears from a range at most once a second, and not before the time it named.
    TRetryClock::time_point RetryAt, EarliestRequest;
};

// How a request ended that brought nothing usable.
struct TFailedTry {
    int Status = 0;            // the answer's status; 0 without one
    std::uint16_t ErrCode = 0; // the request's error code (http/HttpCli.h); 0 for an answer
    bool Elsewhere = false;    // a 206 of other bytes than asked
    std::int64_t Rcvd = 0;     // bytes of the range received over all its requests
    TRetryClock::time_point RequestStart;
    std::int64_t RetryAfterMs = -1; // the wait the server named (Retry-After); -1: none
    // The refusal is a server's cap on connections at once, said while others of the job's
    // requests carried data: its named wait is for a connection, not for the range, which
    // asks again as soon as one comes free.
    bool AtCap = false;
};

// What follows a failed request.
enum class TTryOutcome : std::uint8_t {
    AskAgain,   // after a pause (Plan)
    Refused,    // refused three times in a row: the run ends
    TooMany,    // MaxTries failed requests in a row: the run ends
    NoProgress, // nothing arrived for NoProgressLimitMs: the run ends
};

class TRetryPolicy {
public:
    // The first pause after a failure, and the longest.
    unsigned FirstDelayMs = 1000;
    unsigned MaxDelayMs = 30000;
    // The longest wait a server's Retry-After gets.
    unsigned RetryAfterMaxMs = 60000;
    // Failed requests in a row after which the run ends; 0: no limit.
    unsigned MaxTries = 0;
    // A range that has received nothing for this long ends the run.
    unsigned NoProgressLimitMs = 5 * 60 * 1000;

    // Data arrived: the next pause is the first one again and no failures are counted.
    void DataArrived(TTries& Tries) const;
    // Counts a failed request; what follows it.
    TTryOutcome Count(TTries& Tries, const TFailedTry& Try, TRetryClock::time_point Now) const;
    // Sets when the range asks again after Try, on its own and at the earliest. The pause
    // doubles with every failure in a row, and a random part of it is added, so that ranges
    // (and other programs) that failed at the same moment do not come back at the same
    // moment. A server that refused may name the time to come back: that time holds, within
    // RetryAfterMaxMs, unless the refusal was the cap (AtCap). Either way a refused range
    // asks at most once a second.
    void Plan(TTries& Tries, const TFailedTry& Try, TRetryClock::time_point Now) const;
    // The request was refused rather than failed in a way that may pass.
    static bool IsRefusal(const TFailedTry& Try);
};

// A number from 0 to Range - 1, different from run to run: it spreads the retries of
// several parts and programs that were refused at the same moment.
unsigned RandomBelow(unsigned Range);

// Whether a request's end says that the server would not take it now: 503 or 429, a refused
// or reset connection, or one closed before any answer.
bool RefusedRequest(int Status, std::uint16_t ErrCode);
