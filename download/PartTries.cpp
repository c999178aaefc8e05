// The job's side of the retry policy (download/RetryPolicy.h): it counts a part's failed
// request, ends the run with the cause the policy names, and lets the part ask again when the
// policy says. A part refused while others carry data is not counted here: it waits for a
// connection of a capping server, which frees up as the others progress.

#include <chrono>

#include "download/HttpDownload.h"
#include "platform/Text.h"

namespace {

using TClock = std::chrono::steady_clock;

} // namespace

bool THttpDownload::TriesUsedUp(TPartHttp* Part, std::uint16_t ErrCode) {
    const TTryOutcome Outcome = FRetry.Count(Part->Tries, Part->FailedTry(ErrCode), TClock::now());
    const std::string Why = Part->FailedTryText(ErrCode);
    switch (Outcome) {
    case TTryOutcome::AskAgain:
        return false;
    case TTryOutcome::Refused:
        // One source of several refused: its ranges go to the others.
        if (FSources.size() > 1) {
            if (DropSource(*Part->Source, Why + ", 3 times in a row",
                           RequestFailureKind(ErrCode, Part->TlsFailure(), Part->StatusCode())) &&
                FHttpParts.Holds(Part))
                ResumePart(Part);
            return true;
        }
        FailRun(Why + ", 3 times in a row", false, TRunEnd::Refused,
                RequestFailureKind(ErrCode, Part->TlsFailure(), Part->StatusCode()));
        return true;
    case TTryOutcome::TooMany:
        FailRun("a range of the file failed " + IntToStr(Part->Tries.Failed) +
                    " times in a row; the last try: " + Why,
                false, TRunEnd::Failed, TFailureKind::Interrupted);
        return true;
    case TTryOutcome::NoProgress:
        FailRun("nothing of a range arrived in " + IntToStr(NoProgressLimitMs / 1000) +
                    " s; the last try: " + Why,
                false, TRunEnd::Failed, TFailureKind::Interrupted);
        return true;
    }
    return false;
}

// A part that waits for a connection of a capping server is handed one; any other asks
// again when its pause is over.
void THttpDownload::ScheduleRetry(TPartHttp* Part, std::uint16_t ErrCode) {
    FRetry.Plan(Part->Tries, Part->FailedTry(ErrCode), TClock::now());
    if (Part->Source->Slots.Capped()) {
        Part->Park();
        FillSlots();
        return;
    }
    // The plan never sets the earliest request after the pause's end.
    Part->ResumeWhenDue(true, [this, Part] { ResumePart(Part); });
}
