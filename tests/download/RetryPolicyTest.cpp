// The retry policy on made-up failures and clocks: no server.

#include <gtest/gtest.h>

#include <chrono>

#include "download/RetryPolicy.h"
#include "http/HttpCli.h"

namespace {

using std::chrono::milliseconds;

// Builds a failed try from an HTTP status and a received byte count; every other field keeps its
// default.
TFailedTry Answered(int Status, std::int64_t Rcvd = 0) {
    TFailedTry Try;
    Try.Status = Status;
    Try.Rcvd = Rcvd;
    return Try;
}

// Trace: 403 and 404 make two refusals in a row, and 503 breaks the row. The 403 at the next call
// starts it again at one. The 403 carrying 100 new bytes restarts the row, counting itself as one.
// The two 410s bring no new bytes and make three in a row, so the second returns Refused.
TEST(RetryPolicy, ThreeRefusalsInARowEndTheRunAndOtherFailuresOrDataBreakTheRow) {
    const TRetryPolicy Policy;
    const auto Now = TRetryClock::now();
    TTries Tries;
    Policy.DataArrived(Tries);
    EXPECT_EQ(Policy.Count(Tries, Answered(403), Now), TTryOutcome::AskAgain);
    EXPECT_EQ(Policy.Count(Tries, Answered(404), Now), TTryOutcome::AskAgain);
    EXPECT_EQ(Policy.Count(Tries, Answered(503), Now), TTryOutcome::AskAgain) << "may pass";
    EXPECT_EQ(Policy.Count(Tries, Answered(403), Now), TTryOutcome::AskAgain);
    EXPECT_EQ(Policy.Count(Tries, Answered(403, 100), Now), TTryOutcome::AskAgain)
        << "bytes arrived since the last look";
    EXPECT_EQ(Policy.Count(Tries, Answered(410, 100), Now), TTryOutcome::AskAgain);
    EXPECT_EQ(Policy.Count(Tries, Answered(410, 100), Now), TTryOutcome::Refused);

    // Unusable answers also form a row: a bad response, an answer from elsewhere and a bad
    // response again make three.
    TTries Unusable;
    TFailedTry Broken;
    Broken.ErrCode = httperrBadResponse;
    TFailedTry Elsewhere = Answered(206);
    Elsewhere.Elsewhere = true;
    EXPECT_EQ(Policy.Count(Unusable, Broken, Now), TTryOutcome::AskAgain);
    EXPECT_EQ(Policy.Count(Unusable, Elsewhere, Now), TTryOutcome::AskAgain);
    EXPECT_EQ(Policy.Count(Unusable, Broken, Now), TTryOutcome::Refused);
}

TEST(RetryPolicy, MaxTriesAndTimeWithoutProgressEndTheRun) {
    TRetryPolicy Policy;
    Policy.MaxTries = 3;
    const auto Start = TRetryClock::now();
    TTries Tries;
    Tries.LastProgress = Start;
    EXPECT_EQ(Policy.Count(Tries, Answered(500), Start), TTryOutcome::AskAgain);
    EXPECT_EQ(Policy.Count(Tries, Answered(500), Start), TTryOutcome::AskAgain);
    // With MaxTries at 3, the third failure without data is one too many; DataArrived then clears
    // the count.
    EXPECT_EQ(Policy.Count(Tries, Answered(500), Start), TTryOutcome::TooMany);
    Policy.DataArrived(Tries);
    EXPECT_EQ(Policy.Count(Tries, Answered(500), Start), TTryOutcome::AskAgain);

    // A MaxTries of 0 puts no limit on the count here, since the first failure still asks again.
    Policy.MaxTries = 0;
    Policy.NoProgressLimitMs = 60000;
    TTries Idle;
    Idle.LastProgress = Start;
    EXPECT_EQ(Policy.Count(Idle, Answered(500), Start + milliseconds(59999)),
              TTryOutcome::AskAgain);
    // The limit is reached at exactly NoProgressLimitMs after LastProgress, not only past it.
    EXPECT_EQ(Policy.Count(Idle, Answered(500), Start + milliseconds(60000)),
              TTryOutcome::NoProgress);
}

// The pause doubles up to its limit, with up to half of it added at random; a refusing
// server hears from a range at most once a second, and not before the time it named.
TEST(RetryPolicy, PausesDoubleAndARefusingServerIsAskedNoSoonerThanItSaid) {
    TRetryPolicy Policy;
    Policy.FirstDelayMs = 1000;
    Policy.MaxDelayMs = 3000;
    Policy.RetryAfterMaxMs = 20000;
    const auto Now = TRetryClock::now();
    TTries Tries;
    Policy.DataArrived(Tries);
    TFailedTry Failed = Answered(500);
    Failed.RequestStart = Now;
    // The pause doubles from FirstDelayMs until MaxDelayMs caps it (1000, 2000, 3000, 3000), and
    // each RetryAt falls between the pause and one and a half times it.
    for (const unsigned Pause : {1000u, 2000u, 3000u, 3000u}) {
        Policy.Plan(Tries, Failed, Now);
        EXPECT_GE(Tries.RetryAt, Now + milliseconds(Pause));
        EXPECT_LE(Tries.RetryAt, Now + milliseconds(Pause + Pause / 2));
        EXPECT_EQ(Tries.EarliestRequest, Now + milliseconds(1000)) << "another failure";
    }

    TFailedTry Refused = Answered(503);
    // The request began 400 ms ago, so a second after it is Now + 600.
    Refused.RequestStart = Now - milliseconds(400);
    Policy.DataArrived(Tries);
    Policy.Plan(Tries, Refused, Now);
    EXPECT_EQ(Tries.EarliestRequest, Now + milliseconds(600)) << "a second after it asked";
    Refused.RetryAfterMs = 5000;
    Policy.Plan(Tries, Refused, Now);
    EXPECT_EQ(Tries.EarliestRequest, Now + milliseconds(5000));
    EXPECT_EQ(Tries.RetryAt, Tries.EarliestRequest);
    // An hour of Retry-After is cut to RetryAfterMaxMs, 20000 ms.
    Refused.RetryAfterMs = 3600000;
    Policy.Plan(Tries, Refused, Now);
    EXPECT_EQ(Tries.RetryAt, Now + milliseconds(20000)) << "within RetryAfterMaxMs";

    // Said beside the job's running transfers, the wait is the cap's: the range takes the
    // next free connection, still no sooner than a second after it asked.
    Refused.RetryAfterMs = 2000;
    Refused.AtCap = true;
    Policy.Plan(Tries, Refused, Now);
    EXPECT_EQ(Tries.EarliestRequest, Now + milliseconds(600));
}

// A status of 0 with httperrNoStatusLine counts as a refusal, like 503 and 429, while a malformed
// response does not.
TEST(RetryPolicy, RefusedRequestsAreTheOnesAServerThatCapsConnectionsGives) {
    EXPECT_TRUE(RefusedRequest(503, 0));
    EXPECT_TRUE(RefusedRequest(429, 0));
    EXPECT_FALSE(RefusedRequest(500, 0));
    EXPECT_FALSE(RefusedRequest(403, 0));
    EXPECT_TRUE(RefusedRequest(0, httperrNoStatusLine));
    EXPECT_FALSE(RefusedRequest(0, httperrBadResponse));
}

} // namespace
