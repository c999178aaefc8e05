// How long a part keeps asking, and how long it waits before it asks again. A failed
// connection, or an answer that says "not now" (5xx, 408 Request Timeout, 429 Too Many
// Requests), is asked again after a pause. An answer that refuses the range (any other status
// but 200 and 206) or cannot be used (a broken head, two lengths, a Content-Range that does
// not name the bytes asked) ends the run when it comes three times in a row: every request
// asks the address the user gave, so three refusals are three fresh looks, and the server
// will not give those bytes. No range waits for ever: one that has received nothing for
// NoProgressLimitMs ends the run too, whatever the cause, and so does MaxTries failed
// requests in a row. A part refused while others carry data is not counted here: it waits
// for a connection of a capping server, which frees up as the others progress.

#include <chrono>

#include "download/ConnectionLimit.h"
#include "download/HttpDownload.h"
#include "download/RetryAfter.h"
#include "platform/Text.h"

namespace {

constexpr unsigned RefusalsInARow = 3; // the text below says so too

bool IsTemporaryStatus(int Status) {
    return Status >= 500 || Status == 408 || Status == 429;
}

// Failures of answers that came but cannot be used, and of addresses that cannot be asked
// (a redirect to plain http from https, a proxy that refuses the tunnel).
bool IsUnusableAnswer(std::uint16_t ErrCode) {
    return ErrCode == httperrBadResponse || ErrCode == httperrBadUrl || ErrCode == httperrProxy;
}

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A server that refuses hears from a part at most this often.
constexpr milliseconds RefusedPartPause{1000};

// Seconds since 1970 from the library's clock: the C library's time() is not among what the
// 32-bit program may import.
std::int64_t UnixNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// The request that just failed was a refusal rather than a failure that may pass.
bool THttpDownload::IsRefusal(const TPartHttp* Part, std::uint16_t ErrCode) const {
    if (ErrCode != 0) return IsUnusableAnswer(ErrCode);
    return Part->Rejected() || !IsTemporaryStatus(Part->StatusCode());
}

// What became of the request for the bytes the part still lacks, in one line.
std::string THttpDownload::FailedTryText(const TPartHttp* Part, std::uint16_t ErrCode) const {
    std::string Bytes = "bytes " + IntToStr(Part->StartOffset() + Part->RcvdSize) + "-" +
                        IntToStr(Part->EndOffset());
    if (ErrCode != 0) return "asking for " + Bytes + ": " + Part->ErrorText();
    std::string Text = Part->StatusText(), Range;
    if (Part->Rejected() && Part->ResponseHeader("Content-Range", Range))
        Text += " with the Content-Range \"" + Range + "\"";
    return Text + " for " + Bytes;
}

bool THttpDownload::TriesUsedUp(TPartHttp* Part, std::uint16_t ErrCode) {
    const unsigned Failed = Part->CountFailure();
    const std::int64_t Idle = Part->MsWithoutProgress(std::chrono::steady_clock::now());
    const std::string Why = FailedTryText(Part, ErrCode);
    std::string Text;
    if (!IsRefusal(Part, ErrCode))
        Part->EndRefusals();
    else if (Part->CountRefusal() >= RefusalsInARow) {
        FailRun(Why + ", 3 times in a row", false, TRunEnd::Refused,
                RequestFailureKind(ErrCode, Part->TlsFailure(), Part->StatusCode()));
        return true;
    }
    if (MaxTries != 0 && Failed >= MaxTries)
        Text = "a range of the file failed " + IntToStr(Failed) + " times in a row";
    else if (Idle >= static_cast<std::int64_t>(NoProgressLimitMs))
        Text = "nothing of a range arrived in " + IntToStr(NoProgressLimitMs / 1000) + " s";
    else
        return false;
    FailRun(Text + "; the last try: " + Why, false, TRunEnd::Failed, TFailureKind::Interrupted);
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
        RetryAfterDelayMs(Value, UnixNow(), NamedMs)) {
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
