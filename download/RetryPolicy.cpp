#include "download/RetryPolicy.h"

#include <algorithm>

#include "http/HttpCli.h"
#include "platform/Socket.h"

namespace {

constexpr unsigned RefusalsInARow = 3; // the job's text says so too

// A server that refuses hears from a range at most this often.
constexpr std::chrono::milliseconds RefusedRangePause{1000};

bool IsTemporaryStatus(int Status) {
    return Status >= 500 || Status == 408 || Status == 429;
}

// Failures of answers that came but cannot be used, and of addresses that cannot be asked
// (a redirect to plain http from https, a proxy that refuses the tunnel).
bool IsUnusableAnswer(std::uint16_t ErrCode) {
    return ErrCode == httperrBadResponse || ErrCode == httperrBadUrl || ErrCode == httperrProxy;
}

} // namespace

bool RefusedRequest(int Status, std::uint16_t ErrCode) {
    if (ErrCode != 0) return ErrCode == httperrNoStatusLine || SocketRefusedOrReset(ErrCode);
    return Status == 503 || Status == 429;
}

unsigned RandomBelow(unsigned Range) {
    static std::uint32_t State = 0;
    if (State == 0)
        State = static_cast<std::uint32_t>(TRetryClock::now().time_since_epoch().count()) | 1u;
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return Range ? State % Range : 0;
}

bool TRetryPolicy::IsRefusal(const TFailedTry& Try) {
    if (Try.ErrCode != 0) return IsUnusableAnswer(Try.ErrCode);
    return Try.Elsewhere || !IsTemporaryStatus(Try.Status);
}

void TRetryPolicy::DataArrived(TTries& Tries) const {
    Tries.DelayMs = FirstDelayMs;
    Tries.Failed = 0;
}

// Bytes received since the last look end a row of refusals.
TTryOutcome TRetryPolicy::Count(TTries& Tries, const TFailedTry& Try,
                                TRetryClock::time_point Now) const {
    ++Tries.Failed;
    if (Try.Rcvd != Tries.Mark) {
        Tries.Mark = Try.Rcvd;
        Tries.LastProgress = Now;
        Tries.Refusals = 0;
    }
    if (!IsRefusal(Try))
        Tries.Refusals = 0;
    else if (++Tries.Refusals >= RefusalsInARow)
        return TTryOutcome::Refused;
    if (MaxTries != 0 && Tries.Failed >= MaxTries) return TTryOutcome::TooMany;
    const auto Idle =
        std::chrono::duration_cast<std::chrono::milliseconds>(Now - Tries.LastProgress).count();
    if (Idle >= static_cast<std::int64_t>(NoProgressLimitMs)) return TTryOutcome::NoProgress;
    return TTryOutcome::AskAgain;
}

void TRetryPolicy::Plan(TTries& Tries, const TFailedTry& Try, TRetryClock::time_point Now) const {
    using std::chrono::milliseconds;
    unsigned Pause = Tries.DelayMs;
    Tries.DelayMs = std::min(Tries.DelayMs * 2, MaxDelayMs);
    Pause += RandomBelow(Pause / 2 + 1);
    Tries.RetryAt = Now + milliseconds(Pause);
    const auto Floor = Try.RequestStart + RefusedRangePause;
    if (!RefusedRequest(Try.Status, Try.ErrCode)) {
        Tries.EarliestRequest = std::min(Tries.RetryAt, Floor);
        return;
    }
    Tries.RetryAt = std::max(Tries.RetryAt, Floor);
    Tries.EarliestRequest = Floor;
    if (Try.ErrCode == 0 && Try.RetryAfterMs >= 0 && !Try.AtCap) {
        const auto Named =
            Now + milliseconds(std::min<std::int64_t>(Try.RetryAfterMs, RetryAfterMaxMs));
        Tries.EarliestRequest = std::max(Floor, Named);
        Tries.RetryAt = Tries.EarliestRequest;
    }
}
