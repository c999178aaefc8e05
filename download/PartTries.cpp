// How long a part waits before it asks again after a failed request, and how long it keeps
// asking: a limit on failed requests in a row, for callers that would rather stop than wait
// for a server that keeps failing.

#include <ctime>

#include "download/ConnectionLimit.h"
#include "download/HttpDownload.h"
#include "download/RetryAfter.h"
#include "platform/Text.h"

namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A server that refuses hears from a part at most this often.
constexpr milliseconds RefusedPartPause{1000};

} // namespace

bool THttpDownload::TriesUsedUp(TPartHttp* Part, std::uint16_t ErrCode) {
    const unsigned Failed = Part->CountFailure();
    if (MaxTries == 0 || Failed < MaxTries) return false;
    const std::string Why =
        ErrCode ? Part->ErrorText() : "the server answered " + IntToStr(Part->StatusCode());
    FailRun("a range of the file failed " + IntToStr(Failed) +
                " times in a row; the last time: " + Why,
            false);
    return true;
}

// The pause doubles with every failure in a row, and a random part of it is added, so that
// parts (and other programs) that failed at the same moment do not come back at the same
// moment. A server that refused may name the time to come back (503, 429 with Retry-After):
// that time holds, within RetryAfterMaxMs. Either way a refused part asks at most once a
// second.
void THttpDownload::NoteFailedRequest(TPartHttp* Part, std::uint16_t ErrCode) {
    const auto Now = TClock::now();
    unsigned Pause = Part->NextBackOffMs(RetryMaxDelayMs);
    Pause += RandomBelow(Pause / 2 + 1);
    Part->RetryAt = Now + milliseconds(Pause);
    const auto Floor = Part->RequestStart() + RefusedPartPause;
    if (!RefusedRequest(Part->StatusCode(), ErrCode)) {
        Part->EarliestRequest = std::min(Part->RetryAt, Floor);
        return;
    }
    Part->RetryAt = std::max(Part->RetryAt, Floor);
    Part->EarliestRequest = Floor;
    std::string Value;
    std::int64_t NamedMs = 0;
    if (ErrCode == 0 && Part->ResponseHeader("Retry-After", Value) &&
        RetryAfterDelayMs(Value, static_cast<std::int64_t>(std::time(nullptr)), NamedMs)) {
        const auto Named = Now + milliseconds(std::min<std::int64_t>(NamedMs, RetryAfterMaxMs));
        Part->EarliestRequest = std::max(Floor, Named);
        Part->RetryAt = Part->EarliestRequest;
    }
}

// A part that waits for a connection of a capping server is handed one; any other asks
// again when its pause is over.
void THttpDownload::ScheduleRetry(TPartHttp* Part, std::uint16_t ErrCode) {
    NoteFailedRequest(Part, ErrCode);
    if (FConnections.Known()) {
        Part->Park();
        FillSlots();
        return;
    }
    const auto Ms = std::chrono::duration_cast<milliseconds>(Part->RetryAt - TClock::now()).count();
    Part->ResumeAfter(Ms > 0 ? static_cast<unsigned>(Ms) : 0, [this, Part] { ResumePart(Part); });
}
